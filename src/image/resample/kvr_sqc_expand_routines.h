// The expander's routines. Each fills the job's rectangle, which may be empty.
//
// A frame pixel samples the source at its top-left corner. Bilinear routines mix that column with the next and that row
// with the one above.
#pragma once

#include "core/numeric.h"
#include "image/resample/kvr_sqc_resample_job.h"

kvr_sqc_ResampleRoutine kvr_sqc_ImageSizeExpander_expandUint8;
kvr_sqc_ResampleRoutine kvr_sqc_ImageSizeExpander_expandUint8_Bilinear;
kvr_sqc_ResampleRoutine kvr_sqc_ImageSizeExpander_expandUint888;
kvr_sqc_ResampleRoutine kvr_sqc_ImageSizeExpander_expandUint888_Bilinear;
kvr_sqc_ResampleRoutine kvr_sqc_ImageSizeExpander_expandRgb565;
kvr_sqc_ResampleRoutine kvr_sqc_ImageSizeExpander_expandRgb565_Bilinear;
kvr_sqc_DecimatingRoutine kvr_sqc_ImageSizeExpander_expandRgb565_sub;
kvr_sqc_DecimatingRoutine kvr_sqc_ImageSizeExpander_expandRgb565_Bilinear_sub;

// kErrorArgument when the two images differ in byte order. Alpha is never mixed.
kvr_sqc_ResampleRoutine kvr_sqc_ImageSizeExpander_expandUint8888;
kvr_sqc_ResampleRoutine kvr_sqc_ImageSizeExpander_expandUint8888_Bilinear;

// From RGB888 to RGB565.
kvr_sqc_ResampleRoutine kvr_sqc_ImageSizeExpander_expandUint888WithDither;
kvr_sqc_ResampleRoutine kvr_sqc_ImageSizeExpander_expandUint888_BilinearWithDither;

// The YUV layouts differ only in where their samples lie, which the images' formats tell.
kvr_sqc_ResampleRoutine kvr_sqc_ImageSizeExpander_expandYuv;
kvr_sqc_ResampleRoutine kvr_sqc_ImageSizeExpander_expandYuv_Bilinear;
inline constexpr auto& kvr_sqc_ImageSizeExpander_expandYuv420Planar = kvr_sqc_ImageSizeExpander_expandYuv;
inline constexpr auto& kvr_sqc_ImageSizeExpander_expandYuv420Planar_Bilinear =
    kvr_sqc_ImageSizeExpander_expandYuv_Bilinear;
inline constexpr auto& kvr_sqc_ImageSizeExpander_expandYuv420Semiplanar = kvr_sqc_ImageSizeExpander_expandYuv;
inline constexpr auto& kvr_sqc_ImageSizeExpander_expandYuv420Semiplanar_Bilinear =
    kvr_sqc_ImageSizeExpander_expandYuv_Bilinear;
inline constexpr auto& kvr_sqc_ImageSizeExpander_expandYuv422Planar = kvr_sqc_ImageSizeExpander_expandYuv;
inline constexpr auto& kvr_sqc_ImageSizeExpander_expandYuv422Planar_Bilinear =
    kvr_sqc_ImageSizeExpander_expandYuv_Bilinear;
inline constexpr auto& kvr_sqc_ImageSizeExpander_expandYuv422Semiplanar = kvr_sqc_ImageSizeExpander_expandYuv;
inline constexpr auto& kvr_sqc_ImageSizeExpander_expandYuv422Semiplanar_Bilinear =
    kvr_sqc_ImageSizeExpander_expandYuv_Bilinear;
inline constexpr auto& kvr_sqc_ImageSizeExpander_expandYuv422Interleaved = kvr_sqc_ImageSizeExpander_expandYuv;
inline constexpr auto& kvr_sqc_ImageSizeExpander_expandYuv422Interleaved_Bilinear =
    kvr_sqc_ImageSizeExpander_expandYuv_Bilinear;

// The Q15 source position of a Q15 frame distance from the source's edge.
constexpr int64_t kvr_sqc_sourcePosition(int64_t distance, int32_t scale) { return distance * kQ15One / scale; }
