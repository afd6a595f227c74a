/*
 * Applies and inverts Q15 motions. The point mappings widen the matrix to double and hand over to
 * the real-valued functions, so both kinds share one division and one rounding. The inverse is
 * worked out here in double and rounded to Q15 only at the end.
 */
#include "panorama/solver/mvec8_f32.h"

#include "panorama/solver/matrix3.h"

using namespace solver;

kvr_swp_Mvec8Real solver::toReal(const kvr_swp_Mvec8F32& motion) {
  kvr_swp_Mvec8Real real{};
  std::ranges::transform(motion.m, real.m.begin(), [](double value) { return value / kQ15One; });
  return real;
}

kvr_swp_Mvec8F32 solver::toQ15(const Matrix3& motion) {
  kvr_swp_Mvec8F32 fixed;
  std::ranges::transform(motion, fixed.m.begin(), roundToQ15);
  return fixed;
}

LibraryStatus kvr_swp_Mvec8F32_setIdentity(kvr_swp_Mvec8F32* motion) {
  *motion = toQ15(kIdentityMatrix);
  return kOk;
}

LibraryStatus kvr_swp_Mvec8F32_trans2D(const kvr_swp_Mvec8F32* motion, int32_t* outX, int32_t* outY, int32_t x,
                                       int32_t y) {
  const kvr_swp_Mvec8Real real = toReal(*motion);
  return kvr_swp_Mvec8Real_trans2D(&real, outX, outY, x, y);
}

LibraryStatus kvr_swp_Mvec8F32_trans2DF32(const kvr_swp_Mvec8F32* motion, int32_t* outX, int32_t* outY, int32_t x,
                                          int32_t y) {
  const kvr_swp_Mvec8Real real = toReal(*motion);
  return kvr_swp_Mvec8Real_trans2DF32(&real, outX, outY, x, y);
}

LibraryStatus kvr_swp_Mvec8F32_trans2DReal(const kvr_swp_Mvec8F32* motion, double* outX, double* outY, double x,
                                           double y) {
  const kvr_swp_Mvec8Real real = toReal(*motion);
  return kvr_swp_Mvec8Real_trans2DReal(&real, outX, outY, x, y);
}

LibraryStatus kvr_swp_Mvec8F32_inv(kvr_swp_Mvec8F32* out, const kvr_swp_Mvec8F32* in) {
  // The adjugate is the inverse up to scale, so dividing it by its own last entry sets m[8] to one
  // without the determinant. For the diagonal 2, 2, 1 the adjugate has 2, 2, 4, and the result is
  // 0.5, 0.5, 1.
  const Matrix3 cofactors = adjugate(toReal(*in).m);
  if (!isUsableDivisor(cofactors[8])) return kErrorGeneral;
  *out = toQ15(scaled(cofactors, 1 / cofactors[8]));
  return kOk;
}
