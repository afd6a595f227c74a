// The reducer's routines. Each fills the job's rectangle, which is not empty and starts inside the scaled source, with
// the means of the source under its pixels, rounded down. Beyond its valid part the source repeats its edge.
#pragma once

#include "image/resample/kvr_sqc_resample_job.h"

inline constexpr int kQ12Shift = 12;
inline constexpr int32_t kQ12One = 1 << kQ12Shift;

kvr_sqc_ResampleRoutine kvr_sqc_ImageSizeReducer_reduceUint8;
kvr_sqc_ResampleRoutine kvr_sqc_ImageSizeReducer_reduceRgb565;
kvr_sqc_ResampleRoutine kvr_sqc_ImageSizeReducer_reduceUint888;
kvr_sqc_ResampleRoutine kvr_sqc_ImageSizeReducer_reduceUint8888;
kvr_sqc_ResampleRoutine kvr_sqc_ImageSizeReducer_reduceUint888WithDither;  // From RGB888 to RGB565.

kvr_sqc_DecimatingRoutine kvr_sqc_ImageSizeReducer_reduceRgb565_sub;
kvr_sqc_DecimatingRoutine kvr_sqc_ImageSizeReducer_reduceUint888_sub;
kvr_sqc_DecimatingRoutine kvr_sqc_ImageSizeReducer_reduceUint8888_sub;
kvr_sqc_DecimatingRoutine kvr_sqc_ImageSizeReducer_reduceUint888WithDither_sub;

// The YUV layouts differ only in where their samples lie, which the images' formats tell.
kvr_sqc_ResampleRoutine kvr_sqc_ImageSizeReducer_reduceYuv;
inline constexpr auto& kvr_sqc_ImageSizeReducer_reduceYuv420Planar = kvr_sqc_ImageSizeReducer_reduceYuv;
inline constexpr auto& kvr_sqc_ImageSizeReducer_reduceYuv420Semiplanar = kvr_sqc_ImageSizeReducer_reduceYuv;
inline constexpr auto& kvr_sqc_ImageSizeReducer_reduceYuv422Planar = kvr_sqc_ImageSizeReducer_reduceYuv;
inline constexpr auto& kvr_sqc_ImageSizeReducer_reduceYuv422Semiplanar = kvr_sqc_ImageSizeReducer_reduceYuv;
inline constexpr auto& kvr_sqc_ImageSizeReducer_reduceYuv422Interleaved = kvr_sqc_ImageSizeReducer_reduceYuv;
