/*
 * Applies, multiplies and inverts motions held as doubles. The record functions check their
 * pointers and then work through product, invert or the matrix helpers, and the two int32 mappings
 * share mapRounded. A result is complete in a local value before the outputs are written, which is
 * what lets an output be one of the operands.
 */
#include "panorama/solver/mvec8_real.h"

#include "core/kvr_swp_raw_double.h"
#include "panorama/solver/matrix3.h"

using namespace solver;

namespace {

// Maps a point whose coordinates count `unit` to the pixel.
LibraryStatus mapRounded(const kvr_swp_Mvec8Real* motion, int32_t* outX, int32_t* outY, double x, double y,
                         double unit) {
  if (!motion || !outX || !outY) return kErrorArgument;
  // With the unit as third coordinate, the translation in the matrix stays in whole pixels. In
  // Q15, x = 32768 under a shift of 2 pixels gives 32768 + 2 * 32768 = 98304 over 32768; times the
  // unit that is 98304, or 3 pixels.
  const Vector3 mapped = transformed(motion->m, {x, y, unit});
  *outX = roundToInt32(mapped[0] * unit / mapped[2]);
  *outY = roundToInt32(mapped[1] * unit / mapped[2]);
  return kOk;
}

}  // namespace

kvr_swp_Mvec8Real solver::product(const kvr_swp_Mvec8Real& a, const kvr_swp_Mvec8Real& b) {
  return {product(a.m, b.m), {}};
}

LibraryStatus solver::invert(kvr_swp_Mvec8Real& motion) {
  const double divisor = determinant(motion.m);
  if (!isUsableDivisor(divisor)) {
    // The identity is stored before the error returns, so inverseOf can ignore the status.
    motion = kIdentityMotion;
    return kErrorGeneral;
  }
  motion.m = scaled(adjugate(motion.m), 1 / divisor);
  return kOk;
}

LibraryStatus kvr_swp_Mvec8Real_setIdentity(kvr_swp_Mvec8Real* motion) {
  if (!motion) return kErrorArgument;
  *motion = kIdentityMotion;
  return kOk;
}

LibraryStatus kvr_swp_Mvec8Real_trans2D(const kvr_swp_Mvec8Real* motion, int32_t* outX, int32_t* outY, int32_t x,
                                        int32_t y) {
  return mapRounded(motion, outX, outY, x, y, 1);
}

LibraryStatus kvr_swp_Mvec8Real_trans2DF32(const kvr_swp_Mvec8Real* motion, int32_t* outX, int32_t* outY, int32_t x,
                                           int32_t y) {
  return mapRounded(motion, outX, outY, x, y, kQ15One);
}

LibraryStatus kvr_swp_Mvec8Real_trans2DReal(const kvr_swp_Mvec8Real* motion, double* outX, double* outY, double x,
                                            double y) {
  if (!motion || !outX || !outY) return kErrorArgument;
  const Vector3 mapped = transformed(motion->m, {x, y, 1});
  *outX = mapped[0] / mapped[2];
  *outY = mapped[1] / mapped[2];
  return kOk;
}

LibraryStatus kvr_swp_Mvec8Real_trans3DReal(const kvr_swp_Mvec8Real* motion, double* outX, double* outY, double* outZ,
                                            double x, double y, double z) {
  if (!motion || !outX || !outY || !outZ) return kErrorArgument;
  const Vector3 mapped = transformed(motion->m, {x, y, z});
  *outX = mapped[0];
  *outY = mapped[1];
  *outZ = mapped[2];
  return kOk;
}

LibraryStatus kvr_swp_Mvec8Real_inv(kvr_swp_Mvec8Real* out, const kvr_swp_Mvec8Real* in) {
  if (!out || !in) return kErrorArgument;
  // The copy carries the angles of `out`, not those of `in`. A singular `in` still overwrites
  // `out`, with the identity and zero angles.
  kvr_swp_Mvec8Real inverse = {in->m, out->angle};
  const LibraryStatus status = invert(inverse);
  *out = inverse;
  return status;
}

LibraryStatus kvr_swp_Mvec8Real_mult(kvr_swp_Mvec8Real* out, const kvr_swp_Mvec8Real* a, const kvr_swp_Mvec8Real* b) {
  if (!out || !a || !b) return kErrorArgument;
  out->m = product(*a, *b).m;
  return kOk;
}

LibraryStatus kvr_swp_Mvec8Real_normalize(kvr_swp_Mvec8Real* out, const kvr_swp_Mvec8Real* in) {
  if (!out || !in) return kErrorArgument;
  // The diagonal 2, 2, 1 has length 3 and becomes 2/3, 2/3, 1/3. All nine entries shrink alike, so
  // the mapping of points is unchanged.
  out->m = scaled(in->m, 1 / kvr_swp_RawDouble_sqrt(square(in->m[0]) + square(in->m[4]) + square(in->m[8])));
  return kOk;
}

LibraryStatus kvr_swp_Mvec8Real_mult3x3(std::span<double, 9> out, std::span<const double, 9> a,
                                        std::span<const double, 9> b) {
  std::ranges::copy(product(a, b), out.begin());
  return kOk;
}
