// The live preview, from NV21 into the application's bitmap.
#pragma once

#include <jni.h>

#include "core/status.h"
#include "kavrin/types.h"

namespace bridge {

// kOk for a bitmap that drawPreviewBitmap can draw: RGBA 8888 with whole pixels in a row. kErrorUnsupported for any
// other, and kErrorArgument for an object that is no bitmap.
LibraryStatus checkPreviewBitmap(JNIEnv* jni, jobject bitmap);

// The results of the bitmap calls combined by OR, or -1 for a bitmap that is not RGBA 8888. Negative is a failure.
int drawPreviewBitmap(JNIEnv* jni, const kavrin_ImageData* preview, jobject bitmap);

// Rows of R, G, B, A.
struct RgbaPixels {
  uint8_t* first;
  uint32_t width, height;
  size_t stride;  // In bytes.
};

// Draws from the top left corner, the upper half on a second thread. A bitmap that is n times narrower gets every nth
// pixel of every nth row, and what does not fit is cut off. Black, which is where nothing has been drawn yet, becomes
// translucent.
void convertYuvToRgbaSplit(const kavrin_ImageData& image, const RgbaPixels& bitmap);

}  // namespace bridge
