// Java's parameter object.
#pragma once

#include "jni/images.h"
#include "jni/java_access.h"
#include "kavrin/wide_shot.h"

namespace bridge {

// Both give kErrorArgument when the object is null or lacks a field. A format is refused as JavaString says.

// Fills everything but the planes, and logs it. A format that is not in the table becomes null.
LibraryStatus readPanoramaParam(JNIEnv* jni, jobject object, kavrin_WideShotParam* param, BridgeFormatCode* formatCode);
LibraryStatus writeImageSizes(JNIEnv* jni, jobject object, const kavrin_WideShotParam* param);

}  // namespace bridge
