// The motion matrix with Q15 coefficients. No operation checks its pointers.
#pragma once

#include "panorama/solver/mvec8_real.h"

struct kvr_swp_Mvec8F32 {
  std::array<int32_t, 9> m;  // Row-major.
};

LibraryStatus kvr_swp_Mvec8F32_setIdentity(kvr_swp_Mvec8F32* motion);

// Whole pixels, Q15 pixels and real pixels, as for kvr_swp_Mvec8Real.
LibraryStatus kvr_swp_Mvec8F32_trans2D(const kvr_swp_Mvec8F32* motion, int32_t* outX, int32_t* outY, int32_t x,
                                       int32_t y);
LibraryStatus kvr_swp_Mvec8F32_trans2DF32(const kvr_swp_Mvec8F32* motion, int32_t* outX, int32_t* outY, int32_t x,
                                          int32_t y);
LibraryStatus kvr_swp_Mvec8F32_trans2DReal(const kvr_swp_Mvec8F32* motion, double* outX, double* outY, double x,
                                           double y);

// The inverse, scaled so that m[8] is one. Where it cannot be, `out` stays as it is and the result is kErrorGeneral.
LibraryStatus kvr_swp_Mvec8F32_inv(kvr_swp_Mvec8F32* out, const kvr_swp_Mvec8F32* in);

namespace solver {

kvr_swp_Mvec8Real toReal(const kvr_swp_Mvec8F32& motion);
kvr_swp_Mvec8F32 toQ15(const Matrix3& motion);

}  // namespace solver
