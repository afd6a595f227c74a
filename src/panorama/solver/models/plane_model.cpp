#include "panorama/solver/models/plane_model.h"

namespace solver {

namespace {

// A residual or one of its derivatives. Each component is p^T C q for the homogeneous points p and q, and this holds C.
using Term = std::array<Matrix3, 2>;

// Where the product of two homogeneous coordinates is among the monomials.
constexpr int kMonomialOf[3][3] = {{0, 1, 2}, {1, 3, 4}, {2, 4, 5}};

std::array<double, 6> monomialsOf(const Sighting<double>& point) {
  return {point.x * point.x, point.x * point.y, point.x, point.y * point.y, point.y, 1};
}

Term residualOf(const Matrix3& low, const Matrix3& high) {
  Term term;
  for (int axis = 0; axis < 2; ++axis) {
    for (int p = 0; p < 3; ++p) {
      for (int q = 0; q < 3; ++q) {
        term[axis][3 * p + q] = low[3 * axis + p] * high[6 + q] - low[6 + p] * high[3 * axis + q];
      }
    }
  }
  return term;
}

// innerProduct(a, weighted(moments, b)) is the weighted sum of a . b over the pair's correspondences.
Term weighted(const PlaneMoments& moments, const Term& term) {
  Term result{};
  for (int axis = 0; axis < 2; ++axis) {
    for (int from = 0; from < 9; ++from) {
      const double coefficient = term[axis][from];
      if (coefficient == 0) continue;
      for (int to = 0; to < 9; ++to) {
        result[axis][to] += coefficient * moments[kMonomialOf[from / 3][to / 3]][kMonomialOf[from % 3][to % 3]];
      }
    }
  }
  return result;
}

double innerProduct(const Term& a, const Term& b) { return dot(a[0], b[0]) + dot(a[1], b[1]); }

// The derivatives of a pair's residual by the parameters of one of its images.
struct Jacobian {
  std::array<Term, kMaxPlaneParameters> column;
  std::array<Term, kMaxPlaneParameters> weightedColumn;
  int32_t parameters;
  int32_t firstUnknown;
};

// `residualWith(matrix)` is the residual with that matrix in place of the image's own.
Jacobian jacobianOf(const PlaneMoments& moments, const PlanePose& pose, auto residualWith) {
  Jacobian jacobian;
  jacobian.parameters = pose.parameters;
  jacobian.firstUnknown = pose.firstUnknown;
  for (int32_t p = 0; p < pose.parameters; ++p) {
    jacobian.column[p] = residualWith(pose.slope[p]);
    jacobian.weightedColumn[p] = weighted(moments, jacobian.column[p]);
  }
  return jacobian;
}

double kvr_swp_MILsm8St_calcCost(const Term& residual, const Term& weightedResidual) {
  return innerProduct(residual, weightedResidual);
}

// Also appends the image's unknowns and their gradient to the fit.
void kvr_swp_MILsm8_accumGrad(NormalEquations& equations, PairFit& fit, const Jacobian& image,
                              const Term& weightedResidual) {
  for (int32_t p = 0; p < image.parameters; ++p, ++fit.count) {
    fit.unknown[fit.count] = image.firstUnknown + p;
    fit.gradient[fit.count] = innerProduct(image.column[p], weightedResidual);
    equations.side(image.firstUnknown + p) -= fit.gradient[fit.count];
  }
}

void kvr_swp_MILsm8_accumDiag(NormalEquations& equations, const Jacobian& image) {
  for (int32_t p = 0; p < image.parameters; ++p) {
    for (int32_t q = 0; q <= p; ++q) {
      equations.at(image.firstUnknown + q, image.firstUnknown + p) +=
          innerProduct(image.column[q], image.weightedColumn[p]);
    }
  }
}

void accumOffDiagonal(NormalEquations& equations, const Jacobian& low, const Jacobian& high) {
  for (int32_t p = 0; p < high.parameters; ++p) {
    for (int32_t q = 0; q < low.parameters; ++q) {
      equations.at(low.firstUnknown + q, high.firstUnknown + p) += innerProduct(low.column[q], high.weightedColumn[p]);
    }
  }
}

}  // namespace

void accumMoments(PlaneMoments& moments, const Correspondence<double>& correspondence) {
  const auto low = scaled(monomialsOf(correspondence.low), correspondence.weight);
  const auto high = monomialsOf(correspondence.high);
  for (size_t p = 0; p < low.size(); ++p) {
    for (size_t q = 0; q < high.size(); ++q) moments[p][q] += low[p] * high[q];
  }
}

PairFit accumPair(NormalEquations& equations, const PlaneMoments& moments, const PlanePose& low,
                  const PlanePose& high) {
  const Term residual = residualOf(low.matrix, high.matrix);
  const Term weightedResidual = weighted(moments, residual);
  const Jacobian byLow = jacobianOf(moments, low, [&](const Matrix3& slope) { return residualOf(slope, high.matrix); });
  const Jacobian byHigh =
      jacobianOf(moments, high, [&](const Matrix3& slope) { return residualOf(low.matrix, slope); });

  PairFit fit = {.cost = kvr_swp_MILsm8St_calcCost(residual, weightedResidual)};
  for (const Jacobian* image : {&byLow, &byHigh}) {
    kvr_swp_MILsm8_accumGrad(equations, fit, *image, weightedResidual);
    kvr_swp_MILsm8_accumDiag(equations, *image);
  }
  accumOffDiagonal(equations, byLow, byHigh);
  return fit;
}

std::optional<Matrix3> invertPlane(const Matrix3& matrix, double smallest) {
  const Matrix3 cofactors = adjugate(matrix);
  if (!isUsableDivisor(cofactors[8], smallest)) return std::nullopt;
  Matrix3 inverse = scaled(cofactors, 1 / cofactors[8]);
  inverse[8] = 1;
  return inverse;
}

}  // namespace solver
