// What the two camera-rotation solvers share. Points become viewing rays, each image has a rotation R that turns its
// rays into image 0's frame, and the solve minimises the weighted sum of |R_i ray_i - R_j ray_j|^2.
#pragma once

#include "panorama/solver/camera_rotation.h"
#include "panorama/solver/models/model.h"

namespace solver {

enum RotationAngle { kPan, kTilt, kRoll };

struct RotationImage {
  Vector3 value{};   // Radians, by RotationAngle.
  Matrix3 moment{};  // The weighted sum of ray ray^T over all its correspondences.
  // Angles that a solve leaves as they are. The solver's owner sets them, and only init resets them.
  std::array<bool, 3> held{};
};

// The reciprocal length of a ray by its squared length, which a tracker's points bring again and again: a base point in
// every frame tracked against it, and a tracked one in each pass of a fit. The reciprocal is the same bits whether it
// is remembered or worked out, so what the memo forgets costs only time.
class RayLengthMemo {
 public:
  double reciprocalLength(double squaredLength);
  // Asks for the memo's memory ahead of a pass, since a frame's points reach all of it at once.
  void prefetch() const;

 private:
  static constexpr int kSetBits = 9;
  static constexpr int kWays = 2;
  struct Entry {
    uint64_t key;  // The bits of the squared length; 0, which no ray has, marks an empty entry.
    double reciprocal;
  };
  std::array<Entry, kWays << kSetBits> entries_{};  // The ways of a set are in the order of their last use.
};

// A pair's block is the weighted sum of (lower image's ray) (higher image's ray)^T.
struct RotationModel : Model<RotationImage, Matrix3, 2> {
  int32_t width;
  int32_t height;
  double angleOfView;  // Diagonal, in degrees.
  CameraModel camera = {250, 160, 160};
  RayLengthMemo rayLengths;
};

// Adds a correspondence, given its rays and term(x, y), the weighted x y of two components.
template <class Ray>
void accumRays(RotationModel* self, int32_t low, const Ray& lowRay, int32_t high, const Ray& highRay, auto term) {
  const auto addProduct = [&](Matrix3& sum, const Ray& a, const Ray& b) {
    for (int i = 0; i < 9; ++i) sum[i] += term(a[i / 3], b[i % 3]);
  };
  // The terms commute, so a ray's product with itself is worked out above the diagonal only.
  const auto addSquare = [&](Matrix3& sum, const Ray& ray) {
    Matrix3 outer;
    for (int i = 0; i < 9; ++i) {
      const int row = i / 3, column = i % 3;
      outer[i] = column < row ? outer[3 * column + row] : term(ray[row], ray[column]);
    }
    std::ranges::transform(sum, outer, sum.begin(), std::plus());
  };
  if (low != 0) addSquare(self->param[low].moment, lowRay);
  addSquare(self->param[high].moment, highRay);
  addProduct(self->blockOf(low, high), lowRay, highRay);
}

// `turn`, unless it is null, is applied to the reference's rays.
void accumUnitRays(RotationModel* self, const Correspondence<double>& correspondence, const Matrix3* turn);

LibraryStatus clearRotations(RotationModel* self);
// Copies all but the hold flags. The image counts must be equal: kErrorState otherwise.
LibraryStatus copyRotations(RotationModel* self, const RotationModel* source);
LibraryStatus setCameraParam(RotationModel* self, int32_t width, int32_t height, double angleOfView);
LibraryStatus calcRotMat(const RotationModel* self, Matrix3* out, const Matrix3* motion);

// The angles for which the camera conversions give this motion.
LibraryStatus estimateAngles(const RotationModel* self, Vector3& angles, const kvr_swp_Mvec8Real& motion);
// The `angle` field is left zero.
kvr_swp_Mvec8Real motionOfAngles(const RotationModel* self, const Vector3& angles, bool inverse);

// An image's rotation and its derivative by each angle, in the numbers of an Arithmetic, which supplies:
//   Number and kOne;
//   kOrder, the angles of the elementary rotations from the leftmost factor to the rightmost;
//   sincos(angle), multiply(a, b), and term(a, b) for a product that goes into the equations.
template <class Arithmetic>
class RotationPose {
 public:
  using Number = typename Arithmetic::Number;
  using Matrix = std::array<Number, 9>;

  explicit RotationPose(const Vector3& angles) {
    std::array<Matrix, 3> factor;
    std::array<Matrix, 3> factorSlope;
    for (const RotationAngle angle : {kPan, kTilt, kRoll}) {
      const auto [sine, cosine] = Arithmetic::sincos(angles[angle]);
      factor[angle] = elementary(angle, Arithmetic::kOne, sine, cosine);
      factorSlope[angle] = elementary(angle, 0, cosine, -sine);
    }
    const auto [left, middle, right] = Arithmetic::kOrder;
    const Matrix front = times(factor[left], factor[middle]);
    rotation_ = times(front, factor[right]);
    slope_[left] = times(times(factorSlope[left], factor[middle]), factor[right]);
    slope_[middle] = times(times(factor[left], factorSlope[middle]), factor[right]);
    slope_[right] = times(front, factorSlope[right]);
  }

  // Adds the terms that involve this image alone. Its unknowns start at `first`.
  void accumImage(NormalEquations& equations, int32_t first, const Matrix3& moment) const {
    for (int p = 0; p < 3; ++p) {
      equations.side(first + p) -= sumOfProducts(rotation_, slope_[p], moment);
      for (int q = p; q < 3; ++q) equations.at(first + p, first + q) = sumOfProducts(slope_[p], slope_[q], moment);
    }
  }

  // Adds the terms shared with a lower image. The reference has no unknowns: its `lowFirst` is negative.
  void accumPair(NormalEquations& equations, int32_t first, const RotationPose& low, int32_t lowFirst,
                 const Matrix3& moment) const {
    for (int q = 0; q < 3; ++q) equations.side(first + q) += sumOfProducts(low.rotation_, slope_[q], moment);
    if (lowFirst < 0) return;
    for (int p = 0; p < 3; ++p) {
      equations.side(lowFirst + p) += sumOfProducts(low.slope_[p], rotation_, moment);
      for (int q = 0; q < 3; ++q) {
        equations.at(lowFirst + p, first + q) = -sumOfProducts(low.slope_[p], slope_[q], moment);
      }
    }
  }

 private:
  static Matrix elementary(RotationAngle angle, Number axis, Number sine, Number cosine) {
    if (angle == kPan) return {cosine, 0, sine, 0, axis, 0, -sine, 0, cosine};
    if (angle == kTilt) return {axis, 0, 0, 0, cosine, -sine, 0, sine, cosine};
    return {cosine, -sine, 0, sine, cosine, 0, 0, 0, axis};
  }

  static Matrix times(const Matrix& a, const Matrix& b) {
    Matrix result{};
    for (int i = 0; i < 9; ++i) {
      for (int k = 0; k < 3; ++k) result[i] += Arithmetic::multiply(a[i / 3 * 3 + k], b[3 * k + i % 3]);
    }
    return result;
  }

  // The weighted sum of (a ray) . (b ray') over the correspondences behind the moment.
  static double sumOfProducts(const Matrix& a, const Matrix& b, const Matrix3& moment) {
    double sum = 0;
    for (int i = 0; i < 9; ++i) {
      Number element = 0;
      for (int k = 0; k < 9; k += 3) element += Arithmetic::term(a[k + i / 3], b[k + i % 3]);
      sum += element * moment[i];
    }
    return sum;
  }

  Matrix rotation_;
  std::array<Matrix, 3> slope_;
};

// Fills the empty equations at the current angles. `poses` is room for one per image.
template <class Arithmetic>
void accumRotations(const RotationModel* self, NormalEquations& equations, std::span<RotationPose<Arithmetic>> poses) {
  poses[0] = RotationPose<Arithmetic>(Vector3{});
  for (int32_t high = 1; high < self->imageNum; ++high) {
    const int32_t first = RotationModel::firstUnknownOf(high);
    poses[high] = RotationPose<Arithmetic>(self->param[high].value);
    poses[high].accumImage(equations, first, self->param[high].moment);
    for (int32_t low = 0; low < high; ++low) {
      const Matrix3& moment = self->blockOf(low, high);
      if (moment == Matrix3{}) continue;
      poses[high].accumPair(equations, first, poses[low], RotationModel::firstUnknownOf(low), moment);
    }
  }
}

}  // namespace solver
