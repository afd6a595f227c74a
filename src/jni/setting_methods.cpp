// The native methods that tune a capture and ask about it.
#include <algorithm>
#include <array>

#include "jni/native_object.h"

using namespace bridge;

namespace {

// Also the size of the fixed array in nativeSetFaceRect. A larger count is refused, not cut short.
constexpr jint kMostFaces = 20;
constexpr size_t kMatrixElements = 9;
constexpr size_t kRectElements = 4;
constexpr size_t kGuidanceElements = 7;  // The centre, the number of targets, and two targets.

// Runs `use` on the handle's panorama and the elements of an array, once both have been checked.
template <class Element, class Use>
LibraryStatus withArray(JNIEnv* jni, jlong handle, auto array, size_t leastLength, Use use) {
  // objectOf, not captureOf: a handle that has not been initialised gets through, and the library
  // is then called with a null panorama and gives the status itself.
  NativeObject* object = objectOf(handle);
  if (!object) return kErrorGeneral;
  // The elements are held only until this function returns, so `use` must not keep the pointer.
  // Methods that only read the array ask for a const Element.
  const JavaArray<Element> elements(jni, array, leastLength);
  return elements ? use(&object->panorama, elements.data()) : kErrorArgument;
}

LibraryStatus getRect(JNIEnv* jni, jlong handle, jintArray array, LibraryStatus (*query)(void**, RectInt32*)) {
  return withArray<jint>(jni, handle, array, kRectElements, [query](void** panorama, jint* out) {
    // Zeroed because the copy below runs even when the query fails; Java then gets zeros for
    // whatever was not filled in.
    RectInt32 rect{};
    const LibraryStatus status = query(panorama, &rect);
    // Spelled out so that Java's order, left, top, right, bottom, does not hang on the layout of
    // RectInt32.
    std::ranges::copy(std::array{rect.left, rect.top, rect.right, rect.bottom}, out);
    return status;
  });
}

// For the four queries that applications call but that have no answer: the array keeps what was put there.
LibraryStatus leaveUnchanged(JNIEnv* jni, jlong handle, jintArray array) {
  // The handle and the array are still checked, so a bad one gives the same error as in the other
  // queries.
  return withArray<const jint>(jni, handle, array, 1, [](void**, const jint*) { return kOk; });
}

bool readFace(JNIEnv* jni, jobjectArray faces, jint index, RectInt32* rect) {
  const jobject face = jni->GetObjectArrayElement(faces, index);
  const JavaFields fields(jni, face);
  const bool isComplete = fields.get("left", &rect->left) && fields.get("right", &rect->right) &&
                          fields.get("top", &rect->top) && fields.get("bottom", &rect->bottom);
  // Released face by face: JNI promises room for only 16 local references unless more are asked
  // for, and one call may bring 20 faces.
  jni->DeleteLocalRef(face);
  return isComplete;
}

}  // namespace

KVR_NATIVE(jint, nativeGetBoundingRect, jlong handle, jintArray rect) {
  return getRect(jni, handle, rect, kavrin_WideShot_getBoundingRect);
}

KVR_NATIVE(jint, nativeGetClippingRect, jlong handle, jintArray rect) {
  return getRect(jni, handle, rect, kavrin_WideShot_getClippingRect);
}

KVR_NATIVE(jint, nativeGetCurrentDirection, jlong handle, jintArray direction) {
  return withArray<jint>(jni, handle, direction, 1, kavrin_WideShot_getCurrentDirection);
}

KVR_NATIVE(jint, nativeGetGuidancePos, jlong handle, jintArray positions) {
  return withArray<jint>(jni, handle, positions, kGuidanceElements, [](void** panorama, jint* out) {
    // The last pointer is where the targets start. Two for the centre, one for the number and two
    // pairs for the targets make 7, so the targets take elements 3 to 6, and a shorter array would
    // be overrun.
    return kavrin_WideShot_getGuidancePos2(panorama, &out[0], &out[1], &out[2], &out[3]);
  });
}

// The bridge's two images follow the library's, which turn on their side when an open sweep turns out vertical.
KVR_NATIVE(jint, nativeGetImageSize, jlong handle, jintArray previewArray, jintArray dstArray) {
  // Needs a built capture, unlike the other queries here, because it goes on to change the
  // bridge's own images.
  NativeObject* capture = captureOf(handle);
  if (!capture) return kErrorGeneral;
  const JavaArray<jint> preview(jni, previewArray, 2), dst(jni, dstArray, 2);
  if (!preview || !dst) return kErrorArgument;

  // Not straight into the arrays, which may be one and the same.
  int32_t previewWidth, previewHeight, dstWidth, dstHeight;
  // A failure returns before either array or image has been touched.
  KVR_TRY(kavrin_WideShot_getImageSize(&capture->panorama, &previewWidth, &previewHeight, &dstWidth, &dstHeight));
  std::ranges::copy(std::array{previewWidth, previewHeight}, preview.data());
  // Written second, so if Java passes one array for both, it ends up with the panorama's size.
  std::ranges::copy(std::array{dstWidth, dstHeight}, dst.data());
  kavrin_WideShotParam& param = capture->param;
  // Joined by | and not ||, so the second image is adjusted even if the first fails. prepareCrop
  // cuts its view from dst_image, so a sweep that has turned needs this call before it is saved.
  return adjust_image_data_size(&param.preview_image, previewWidth, previewHeight, param.format) |
         adjust_image_data_size(&param.dst_image, dstWidth, dstHeight, param.format);
}

KVR_NATIVE(jint, nativeSetMotionlessThreshold, jlong handle, jint threshold) {
  // The value goes to the library unchecked, as in the setters below, and the library's status
  // goes back to Java. Only an unknown handle is refused here.
  return callPanorama(handle, kavrin_WideShot_setMotionlessThreshold, threshold);
}

KVR_NATIVE(jint, nativeSetUseThreshold, jlong handle, jint threshold) {
  return callPanorama(handle, kavrin_WideShot_setUseThreshold, threshold);
}

KVR_NATIVE(jint, nativeSetUseSensorThreshold, jlong handle, jint threshold) {
  return callPanorama(handle, kavrin_WideShot_setUseSensorThreshold, threshold);
}

KVR_NATIVE(jint, nativeSetUseSensorAssist, jlong handle, jint index, jint on) {
  return callPanorama(handle, kavrin_WideShot_setUseSensorAssist, index, on);
}

KVR_NATIVE(jint, setBrightnessCorrection, jlong handle, jint on) {
  return callPanorama(handle, kavrin_WideShot_setBrightnessCorrection, on);
}

KVR_NATIVE(jint, nativeSetAngleMatrix, jlong handle, jdoubleArray matrix, jint index) {
  return withArray<const jdouble>(jni, handle, matrix, kMatrixElements, [index](void** panorama, const jdouble* m) {
    return kavrin_WideShot_setAngleMatrix(panorama, m, index);
  });
}

KVR_NATIVE(jint, nativeSetFaceRect, jlong handle, jint count, jobjectArray faces) {
  // Looked up first so that a bad handle gives kErrorGeneral whatever the faces are; callPanorama
  // looks it up again after the calls into Java.
  if (!objectOf(handle)) return kErrorGeneral;
  // With a count of 0 the array is not looked at and may be null. Otherwise it must exist before
  // its length is asked for, and may be longer than the count.
  if (count > kMostFaces || (count > 0 && (!faces || jni->GetArrayLength(faces) < count))) return kErrorArgument;
  std::array<RectInt32, kMostFaces> rects{};
  for (jint index = 0; index < count; ++index) {
    // One null or incomplete face refuses the whole call before the library has been given any of
    // them.
    if (!readFace(jni, faces, index, &rects[index])) return kErrorArgument;
  }
  return callPanorama(handle, kavrin_WideShot_setFaceRect, count, rects.data());
}

// For this and the three below, kOk says only that the handle and array were accepted, not that
// the array holds an answer.
KVR_NATIVE(jint, nativeGetMotionlessThreshold, jlong handle, jintArray out) { return leaveUnchanged(jni, handle, out); }

KVR_NATIVE(jint, nativeGetUseThreshold, jlong handle, jintArray out) { return leaveUnchanged(jni, handle, out); }

KVR_NATIVE(jint, nativeGetUsedHeapSize, jlong handle, jintArray out) { return leaveUnchanged(jni, handle, out); }

KVR_NATIVE(jint, nativeGetUseSensorAssist, jlong handle, jint, jintArray out) {
  return leaveUnchanged(jni, handle, out);
}
