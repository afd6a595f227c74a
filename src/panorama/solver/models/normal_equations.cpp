/*
 * Solves the symmetric system of one least-squares step inside its own scratch memory. factorize
 * overwrites the rows with L below the diagonal and D on it, and substitute then turns the
 * right-hand side into the solution, so the equations have to be filled again before another
 * solve.
 */
#include "panorama/solver/models/normal_equations.h"

namespace solver {

namespace {

constexpr double kSmallestDeterminant = 1e-8;

}  // namespace

// The spare element lets a system without unknowns have its memory too.
NormalEquations::NormalEquations(kvr_swp_Env* env, int32_t size)
    : size_(size), storage_(env, int64_t{size} * (size + 3) / 2 + 1), firstColumn_(env, size + 1) {}

void NormalEquations::clear() { std::ranges::fill(storage_, 0.0); }

// Clearing the row clears the column too, as both are the same elements. The other right-hand
// sides need no correction because the held value is zero.
void NormalEquations::hold(int32_t unknown) {
  for (int32_t other = 0; other < size_; ++other) at(unknown, other) = other == unknown;
  side(unknown) = 0;
}

MILsmFailureCode NormalEquations::solveByAdjugate() {
  Matrix3 matrix;
  for (int i = 0; i < 9; ++i) matrix[i] = at(i / 3, i % 3);
  const double divisor = determinant(matrix);
  if (!isUsableDivisor(divisor, kSmallestDeterminant)) return MILsmFailureCode::kSingular;
  const Vector3 solution = transformed(adjugate(matrix), {side(0), side(1), side(2)});
  std::ranges::copy(scaled(solution, 1 / divisor), storage_.begin());
  return outcome();
}

bool NormalEquations::factorize(PivotRule rule) {
  for (int32_t i = 0; i < size_; ++i) {
    double* current = row(i);
    // A row of zeros gives i, which skips both loops below.
    const int32_t first = std::find_if(current, current + i, [](double element) { return element != 0; }) - current;
    firstColumn_[i] = first;

    // The row first becomes L D, and then L.
    for (int32_t j = first; j < i; ++j) {
      const double* earlier = row(j);
      double element = current[j];
      // Left of either row's first element a factor is zero, so the sum starts at the later one.
      for (int32_t k = std::max(first, firstColumn_[j]); k < j; ++k) element -= current[k] * earlier[k];
      current[j] = element;
    }
    double& pivot = current[i];
    for (int32_t j = first; j < i; ++j) {
      const double factor = current[j] / at(j, j);
      // Needs L D and L together, so current[j] is replaced only afterwards. For rows (4) and (2,
      // 3), the factor is 2 / 4 = 0.5 and the pivot 3 - 0.5 * 2 = 2.
      pivot -= factor * current[j];
      current[j] = factor;
    }
    if (!isUsableDivisor(pivot, rule.smallest) || (pivot < 0 && !rule.allowNegative)) return false;
  }
  return true;
}

MILsmFailureCode NormalEquations::substitute() {
  for (int32_t i = 0; i < size_; ++i) {
    for (int32_t k = firstColumn_[i]; k < i; ++k) side(i) -= row(i)[k] * side(k);
  }
  for (int32_t i = 0; i < size_; ++i) side(i) /= at(i, i);
  // Going down, side(i) is final when its row is reached, since the higher rows have already taken
  // their shares.
  for (int32_t i = size_ - 1; i > 0; --i) {
    for (int32_t k = firstColumn_[i]; k < i; ++k) side(k) -= row(i)[k] * side(i);
  }
  return outcome();
}

MILsmFailureCode NormalEquations::outcome() const {
  return std::ranges::all_of(storage_.first(size_), isFinite) ? MILsmFailureCode::kSolved : MILsmFailureCode::kSingular;
}

}  // namespace solver
