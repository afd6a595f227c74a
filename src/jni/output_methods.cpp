// The native methods that hand the finished panorama to Java and save it, and those for other JPEGs.
#include <array>

#include "core/scope.h"
#include "jni/allocation.h"
#include "jni/codec_jobs.h"
#include "jni/crop.h"
#include "jni/native_object.h"
#include "jni/xmp_date.h"

using namespace bridge;

namespace {

constexpr size_t kPostviewBytes = 47;
// As long as a segment can be. Dates too long even for that fail the save.
constexpr size_t kGalleryBytes = 2 + UINT16_MAX;

// 1 is upright; the other seven turn or mirror it.
constexpr bool isExifOrientation(jint orientation) { return orientation >= 1 && orientation <= 8; }

// A date that the gallery packet leaves out, or one that its readers take.
bool isDateOrNone(const char* date) { return !date || !*date || isXmpDate(date); }

// Mirroring changes the panorama itself, which is only complete, and no longer drawn, after nativeEnd.
LibraryStatus prepareCrop(const NativeObject* capture, const RectInt32& rect, bool mirror, kavrin_ImageDataEx* view) {
  if (capture->sweep != Sweep::kEnded) return kErrorState;
  const std::optional<kavrin_ImageDataEx> crop = cropView(capture->param.dst_image, capture->formatCode, rect);
  if (!crop) return kErrorArgument;
  *view = *crop;
  if (mirror) mirrorImage(view, capture->formatCode);
  return kOk;
}

// Whether the Java class has a listener to hand the pixels to. One that cannot be read is taken to be there.
bool hasListener(JNIEnv* jni, jclass type) {
  const jfieldID field = jni->GetStaticFieldID(type, "listener", "Lcom/norvik/camera2/lib/WideCapture$Listener;");
  if (!field) {
    jni->ExceptionClear();
    return true;
  }
  const jobject listener = jni->GetStaticObjectField(type, field);
  jni->DeleteLocalRef(listener);
  return listener != nullptr;
}

// Gives Java's listener a packed copy of the view, and makes none without one. A failure leaves its exception pending,
// for the caller in Java to see.
LibraryStatus callbackStitchImageToJava(JNIEnv* jni, const kavrin_ImageDataEx* view, BridgeFormatCode code,
                                        jboolean flag) {
  const jclass type = jni->FindClass("com/norvik/camera2/lib/WideCapture");
  const jmethodID method = type ? jni->GetStaticMethodID(type, "callbackStitchImageFromNative", "([BIIIIZ)V") : nullptr;
  if (!method) return kErrorGeneral;
  if (!hasListener(jni, type)) return kOk;
  const jint width = view->width, height = view->height;
  const jbyteArray pixels = jni->NewByteArray(static_cast<jsize>(imageBytes(width, height, code)));
  if (!pixels) return kErrorMemory;

  jsize position = 0;
  forEachRow(view, code, [&](int, std::span<const uint8_t> row) {
    const auto length = static_cast<jsize>(row.size());
    jni->SetByteArrayRegion(pixels, position, length, reinterpret_cast<const jbyte*>(row.data()));
    position += length;
  });
  jni->CallStaticVoidMethod(type, method, pixels, width, height, width, height, flag);
  // The encode that may follow should not keep the copy alive.
  jni->DeleteLocalRef(pixels);
  return jni->ExceptionCheck() ? kErrorGeneral : kOk;
}

struct PanoramaSegments {
  std::array<uint8_t, kPostviewBytes> postview;
  std::array<uint8_t, kGalleryBytes> gallery;
};

// Both segments, or the status of the first that cannot be made.
LibraryStatus addPanoramaSegments(NativeObject* capture, const kavrin_ImageDataEx& view, const char* firstDate,
                                  const char* lastDate, PanoramaSegments* storage, AppSegmentList* list) {
  const RectInt32 centred{-view.width / 2, -view.height / 2, view.width / 2, view.height / 2};
  const auto add = [&](std::span<uint8_t> room, auto make, auto... dates) {
    auto size = static_cast<int32_t>(room.size());
    KVR_TRY(make(&capture->panorama, room.data(), &size, &centred, dates...));
    list->entries[list->count++] = room.first(size);
    return kOk;
  };
  return add(storage->postview, kavrin_WideShot_getPostviewData) |
         add(storage->gallery, kavrin_WideShot_getGalleryData, firstDate, lastDate);
}

// Describes an array of Java's as an image.
LibraryStatus wrapPixels(std::span<uint8_t> pixels, const char* formatName, jint width, jint height,
                         kavrin_ImageData* image) {
  if (!formatName) return kErrorArgument;
  const BridgeFormatCode code = getFormatCode(formatName);
  if (code == BridgeFormatCode::kNone) return kErrorUnsupported;
  const size_t size = imageBytes(width, height, code);
  if (size == 0 || pixels.size() < size) return kErrorArgument;
  return setImagePlanes(code, width, height, image, pixels.data());
}

}  // namespace

KVR_NATIVE(jint, nativeSaveOutputJpeg, jlong handle, jstring pathString, jint descriptor, jint left, jint top,
           jint right, jint bottom, jint orientation, jstring firstDateString, jstring lastDateString, jboolean mirror,
           jboolean withPanoramaMetadata) {
  if (!handle) return kErrorGeneral;
  const JavaString path(jni, pathString), firstDate(jni, firstDateString), lastDate(jni, lastDateString);
  if (jni->ExceptionCheck()) return kErrorMemory;
  // A path that is refused leaves the descriptor alone, as any path does.
  KVR_TRY(path.status());
  JpegTarget target(path.text(), descriptor);
  KVR_TRY(firstDate.status());
  KVR_TRY(lastDate.status());
  NativeObject* capture = captureOf(handle);
  if (!capture) return kErrorGeneral;
  const bool datesRead = withPanoramaMetadata;
  if (!isExifOrientation(orientation) ||
      (datesRead && (!isDateOrNone(firstDate.text()) || !isDateOrNone(lastDate.text()))))
    return kErrorArgument;

  // A save that cannot carry the segments that it was asked for mirrors, calls back and writes nothing.
  kavrin_ImageDataEx view;
  KVR_TRY(prepareCrop(capture, {left, top, right, bottom}, false, &view));
  const std::unique_ptr<PanoramaSegments, Free> segments(allocateRecord<PanoramaSegments>());
  if (!segments) return kErrorMemory;
  if (withPanoramaMetadata)
    KVR_TRY(addPanoramaSegments(capture, view, firstDate.text(), lastDate.text(), segments.get(), &target.segments));

  const uint64_t serial = capture->serial;
  if (mirror) mirrorImage(&view, capture->formatCode);
  // A save that fails leaves the panorama as it was, so that the same call can be made again.
  ScopeExit unmirror([&] {
    if (mirror && stillHas(handle, serial)) mirrorImage(&view, capture->formatCode);
  });
  KVR_TRY(callbackStitchImageToJava(jni, &view, capture->formatCode, JNI_FALSE));
  if (!stillHas(handle, serial)) return kErrorState;
  KVR_TRY(encodeImageToJpeg(
      &view, capture->param.format, &target,
      {.orientation = static_cast<uint16_t>(orientation), .dcfThumbnail = true, .snapshot = capture->exifSnapshot}));
  unmirror.dismiss();
  return kOk;
}

KVR_NATIVE(jint, nativeFinishShooting, jlong handle, jint left, jint top, jint right, jint bottom, jint,
           jboolean mirror, jboolean callback, jboolean flag) {
  const NativeObject* capture = captureOf(handle);
  if (!capture) return kErrorGeneral;
  kavrin_ImageDataEx view;
  KVR_TRY(prepareCrop(capture, {left, top, right, bottom}, mirror, &view));
  if (!callback) return kOk;
  const uint64_t serial = capture->serial;
  KVR_TRY(callbackStitchImageToJava(jni, &view, capture->formatCode, flag));
  return stillHas(handle, serial) ? kOk : kErrorState;
}

KVR_NATIVE(jint, nativeSetJpegForCopyingExif, jlong handle, jobject jpegBuffer) {
  NativeObject* object = objectOf(handle);
  if (!object) return kErrorGeneral;
  const std::span<const uint8_t> jpeg = directBytes(jni, jpegBuffer);
  if (jpeg.empty()) return kErrorArgument;
  ExifSnapshot*& snapshot = object->exifSnapshot;
  std::free(snapshot);
  snapshot = allocateRecord<ExifSnapshot>();
  return snapshot ? readExifSnapshot(jpeg, snapshot) : kErrorMemory;
}

KVR_NATIVE(jint, nativeSaveJpeg, jstring pathString, jint descriptor, jbyteArray pixelArray, jstring formatString,
           jint width, jint height, jint orientation) {
  const JavaString path(jni, pathString), format(jni, formatString);
  if (jni->ExceptionCheck()) return kErrorMemory;
  KVR_TRY(path.status());
  JpegTarget target(path.text(), descriptor);
  KVR_TRY(format.status());
  if (!isExifOrientation(orientation)) return kErrorArgument;
  const JavaArray<const jbyte> pixels(jni, pixelArray, 1);
  kavrin_ImageData image;
  KVR_TRY(wrapPixels(pixels.bytes(), format.text(), width, height, &image));
  return encodeImageToJpeg(&image, format.text(), &target, {.orientation = static_cast<uint16_t>(orientation)});
}

KVR_NATIVE(jint, nativeDecodeJpeg, jstring pathString, jbyteArray pixelArray, jstring formatString, jint width,
           jint height) {
  const JavaString path(jni, pathString), format(jni, formatString);
  KVR_TRY(path.status());
  if (!path.text()) return kErrorArgument;
  KVR_TRY(format.status());
  const JavaArray<jbyte> pixels(jni, pixelArray, 1);
  kavrin_ImageData image;
  KVR_TRY(wrapPixels(pixels.bytes(), format.text(), width, height, &image));
  return decodeJpegToImage(&image, format.text(), {.path = path.text()});
}
