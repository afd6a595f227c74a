// The native methods that make a handle, size and build its capture, and take both down.
#include <android/log.h>

#include <atomic>
#include <cstring>

#include "core/scope.h"
#include "image/colour.h"
#include "interface/kavrin_sweep_core/debug_log.h"
#include "jni/allocation.h"
#include "jni/native_object.h"
#include "jni/parameters.h"

using namespace bridge;

namespace {

// Incremented before use, so the first capture gets 1 and a cleared object's 0 matches none.
// Atomic because handles may be initialised on different threads.
std::atomic<uint64_t> lastSerial;

// The library's own diagnostic lines, at the priority of the parameters' lines and under their tag.
void logLibraryLine(void*, const char* line) { __android_log_print(ANDROID_LOG_DEBUG, "WideShot", "%s", line); }

// The library's threads are gone before the memory that they work on.
LibraryStatus releaseCapture(NativeObject* object) {
  // The status is kept while the rest is freed regardless: a failed finalize does not stop the
  // clean-up.
  const LibraryStatus status = kavrin_WideShot_finalize(&object->panorama);
  freeImageData(&object->param.dst_image);
  freeImageData(&object->param.preview_image);
  std::free(object->exifSnapshot);
  std::free(object->buffer);
  *object = {};
  // The object was cleared just above, so captureOf now refuses the handle and a second release
  // finds only null pointers to free.
  return status;
}

// The preview is shown before the library first draws it, and zeros would be green.
void blacken(const kavrin_ImageData& zeroed) {
  // Rounded up because an odd height has a chroma row for its last luma row: 5 rows of luma go
  // with 3 of chroma.
  const size_t chromaRows = divideUp(zeroed.height, 2);
  std::memset(zeroed.plane[1], colour::kNeutralChroma, chromaRows * semiplanarPitch(zeroed.width));
}

LibraryStatus buildCapture(NativeObject* object) {
  kavrin_WideShotParam* param = &object->param;
  // Any early return below frees whatever has been built so far and leaves the handle empty, ready
  // for another nativeInitialize.
  ScopeExit unwind([object] { releaseCapture(object); });
  if (object->formatCode == BridgeFormatCode::kNone) return kErrorUnsupported;
  if (object->bufferSize < 0) return kErrorArgument;
  KVR_TRY(allocImageData(&param->dst_image, param->format));
  KVR_TRY(allocImageData(&param->preview_image, param->format));
  if (isSemiplanar(object->formatCode)) blacken(param->preview_image);
  object->buffer = allocateBlock(object->bufferSize).release();
  if (!object->buffer) return kErrorMemory;
  // The library gets the object's own param, not the local of nativeInitialize, so the struct
  // stays in place until releaseCapture.
  KVR_TRY(kavrin_WideShot_initialize(&object->panorama, object->buffer, object->bufferSize, param));
  KVR_TRY(capture::setDebugLog(&object->panorama, logLibraryLine, nullptr));
  unwind.dismiss();
  return kOk;
}

}  // namespace

KVR_NATIVE(jlong, createNativeObject) {
  auto* object = allocateRecord<NativeObject>();
  // Noted before Java sees it, since objectOf refuses a handle that is not in the registry.
  // Without room for the note, the object is freed and Java gets 0.
  if (object && noteHandedOut(HandedOut::kHandle, object, sizeof(NativeObject))) return reinterpret_cast<jlong>(object);
  std::free(object);
  return 0;
}

// Any other handle is left alone.
KVR_NATIVE(void, deleteNativeObject, jlong handle) {
  NativeObject* object = objectOf(handle);
  if (!object) return;
  releaseCapture(object);
  // Struck off before the free: afterwards a new object could get the same address, and this would
  // remove its entry instead.
  noteGivenBack(HandedOut::kHandle, object, sizeof(NativeObject));
  std::free(object);
}

KVR_NATIVE(jstring, nativeGetVersion) { return jni->NewStringUTF(kavrin_WideShot_getVersion()); }

KVR_NATIVE(jint, nativeCalcImageSize, jobject paramObject, jdouble sweepDegrees) {
  kavrin_WideShotParam param;
  BridgeFormatCode formatCode;
  KVR_TRY(readPanoramaParam(jni, paramObject, &param, &formatCode));
  const uint32_t scratchSize = kavrin_WideShot_getBufferSizeForCalc();
  const Block scratch = allocateBlock(scratchSize);
  if (!scratch) return kErrorMemory;
  const LibraryStatus status = kavrin_WideShot_calcImageSize(&param, scratch.get(), scratchSize, sweepDegrees);
  // The sizes are written back even when the calculation failed.
  return status | writeImageSizes(jni, paramObject, &param);
}

KVR_NATIVE(jint, nativeInitialize, jlong handle, jobject paramObject, jintArray bufferSizeArray) {
  NativeObject* object = objectOf(handle);
  if (!object) return kErrorGeneral;
  // Filled apart from the object, so parameters or an array that are refused leave the existing
  // capture as it was.
  NativeObject fresh{.serial = ++lastSerial};
  KVR_TRY(readPanoramaParam(jni, paramObject, &fresh.param, &fresh.formatCode));
  const JavaArray<jint> bufferSize(jni, bufferSizeArray, 1);
  if (!bufferSize) return kErrorArgument;
  bufferSize[0] = fresh.bufferSize = static_cast<int32_t>(kavrin_WideShot_getBufferSize(&fresh.param));

  // Released before the new blocks are allocated, so the two captures never take up memory
  // together. This drops the EXIF snapshot too, so nativeSetJpegForCopyingExif has to come after
  // nativeInitialize.
  releaseCapture(object);
  *object = fresh;
  return buildCapture(object);
}

KVR_NATIVE(jint, nativeFinish, jlong handle) {
  NativeObject* object = objectOf(handle);
  // The handle stays registered and can be initialised again; only deleteNativeObject ends it.
  return object ? releaseCapture(object) : kErrorGeneral;
}
