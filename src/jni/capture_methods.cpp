// The native methods that carry the preview frames and the stills from start to end.
#include <algorithm>
#include <array>
#include <cstring>

#include "core/scope.h"
#include "jni/allocation.h"
#include "jni/codec_jobs.h"
#include "jni/native_object.h"
#include "jni/preview_bitmap.h"

using namespace bridge;

namespace {

// Mid-grey in every format.
constexpr uint8_t kGreyByte = 0x80;

struct BridgeStillRecord {
  kavrin_ImageData image;
  std::array<uint8_t, kInfoBytes> info;
};

// The library calls this on its still worker's thread.
void cb_panorama_eraseImage(void* user) {
  auto* record = static_cast<BridgeStillRecord*>(user);
  if (record) freeImageData(&record->image);
  std::free(record);
}

size_t stillBytes(const NativeObject* capture) {
  return imageBytes(capture->param.still_width, capture->param.still_height, capture->formatCode);
}

// Hands the library a new still, whose pixels `fill` provides. A still that it refuses is released here, and its
// refusal is the answer whatever the pixels.
template <class Fill>
LibraryStatus attachStill(NativeObject* capture, jint id, std::span<const uint8_t> info, Fill fill) {
  if (info.size() < kInfoBytes) return kErrorArgument;
  auto* record = allocateRecord<BridgeStillRecord>();
  if (!record) return kErrorMemory;
  ScopeExit unwind([record] { cb_panorama_eraseImage(record); });
  std::copy_n(info.begin(), kInfoBytes, record->info.begin());
  record->image = {capture->param.still_width, capture->param.still_height};
  KVR_TRY(allocImageData(&record->image, capture->param.format));

  const LibraryStatus fillStatus = fill(record->image);
  const LibraryStatus attachStatus = kavrin_WideShot_attachStillImage(
      &capture->panorama, &record->image, id, record->info.data(), cb_panorama_eraseImage, record);
  if (attachStatus != kOk) return attachStatus;
  unwind.dismiss();
  return fillStatus;
}

// The still goes in even if it could not be decoded. What the JPEG does not cover is grey. A JPEG of another size is
// handed over at its own size, without decoding it, so that the library refuses it as it refuses any still of another
// size: after the id, and with the same status.
LibraryStatus attachJpegStill(NativeObject* capture, std::span<const uint8_t> jpeg, jint id,
                              std::span<const uint8_t> info) {
  if (jpeg.empty()) return kErrorArgument;
  return attachStill(capture, id, info, [&](kavrin_ImageData& image) {
    std::memset(image.plane[0], kGreyByte, stillBytes(capture));
    PointInt32 size{image.width, image.height};
    const LibraryStatus status = decodeJpegOfImageSize(&image, capture->param.format, jpeg, &size);
    image.width = size.x;
    image.height = size.y;
    return status;
  });
}

}  // namespace

KVR_NATIVE(jint, nativeStart, jlong handle) {
  const LibraryStatus status = callPanorama(handle, kavrin_WideShot_start);
  if (status == kOk) objectOf(handle)->sweep = Sweep::kRunning;
  return status;
}

// Whatever its status, the library's end has joined its worker once the sweep ran.
KVR_NATIVE(jint, nativeEnd, jlong handle) {
  const LibraryStatus status = callPanorama(handle, kavrin_WideShot_end);
  NativeObject* object = objectOf(handle);
  if (object && object->sweep == Sweep::kRunning) object->sweep = Sweep::kEnded;
  return status;
}

KVR_NATIVE(jint, nativeAttachPreview, jlong handle, jbyteArray frameArray, jint state, jintArray stillIdArray,
           jbyteArray infoArray, jintArray guidanceArray, jobject bitmap) {
  NativeObject* capture = captureOf(handle);
  if (!capture) return kErrorGeneral;
  const kavrin_WideShotParam& param = capture->param;
  const size_t frameBytes = imageBytes(param.preview_width, param.preview_height, capture->formatCode);
  const JavaArray<const jbyte> pixels(jni, frameArray, frameBytes);
  const JavaArray<jbyte> info(jni, infoArray, kInfoBytes);
  const JavaArray<jint> stillId(jni, stillIdArray, 1), guidance(jni, guidanceArray, 1);
  if (frameBytes == 0 || !pixels || !info || !stillId || !guidance) return kErrorArgument;
  // A longer array is most likely a frame of another size, which would be read as one of this size.
  if (pixels.bytes().size() != frameBytes) return kErrorArgument;
  const bool draws = bitmap && isSemiplanar(capture->formatCode);
  if (draws) KVR_TRY(checkPreviewBitmap(jni, bitmap));

  kavrin_ImageData frame;
  setImagePlanes(capture->formatCode, param.preview_width, param.preview_height, &frame, pixels.bytes().data());
  std::fill_n(info.data(), kInfoBytes, 0);
  const LibraryStatus status =
      kavrin_WideShot_attachPreview(&capture->panorama, &frame, state, stillId.data(), info.data(), guidance.data());
  // Only a bitmap that has gone since the check fails here, and the frame is in all the same.
  if (draws && drawPreviewBitmap(jni, &param.preview_image, bitmap) < 0) return status | kErrorSystem;
  return status;
}

KVR_NATIVE(jint, nativeAttachStillImage, jlong handle, jbyteArray jpegArray, jint id, jbyteArray infoArray) {
  NativeObject* capture = captureOf(handle);
  if (!capture) return kErrorGeneral;
  const JavaArray<const jbyte> jpeg(jni, jpegArray, 1), info(jni, infoArray, kInfoBytes);
  return attachJpegStill(capture, jpeg.bytes(), id, info.bytes());
}

KVR_NATIVE(jint, nativeAttachStillImageExt, jlong handle, jobject jpeg, jint id, jobject info) {
  NativeObject* capture = captureOf(handle);
  return capture ? attachJpegStill(capture, directBytes(jni, jpeg), id, directBytes(jni, info)) : kErrorGeneral;
}

KVR_NATIVE(jint, nativeAttachStillImageRaw, jlong handle, jobject pixelBuffer, jint id, jobject info) {
  NativeObject* capture = captureOf(handle);
  if (!capture) return kErrorGeneral;
  const std::span<const uint8_t> pixels = directBytes(jni, pixelBuffer);
  if (pixels.size() < stillBytes(capture)) return kErrorArgument;
  return attachStill(capture, id, directBytes(jni, info), [&](const kavrin_ImageData& image) {
    std::memcpy(image.plane[0], pixels.data(), stillBytes(capture));
    return kOk;
  });
}

KVR_NATIVE(jobject, allocateBuffer, jint size) {
  Block block = size >= 0 ? allocateBlock(std::max(size, 1)) : nullptr;
  if (!block || !noteHandedOut(HandedOut::kBuffer, block.get(), size)) return nullptr;
  const jobject buffer = jni->NewDirectByteBuffer(block.get(), size);
  if (buffer)
    static_cast<void>(block.release());
  else
    noteGivenBack(HandedOut::kBuffer, block.get(), size);
  return buffer;
}

// Not a slice, nor a buffer that was freed already or comes from elsewhere.
KVR_NATIVE(jint, freeBuffer, jobject buffer) {
  const std::span<uint8_t> bytes = directBytes(jni, buffer);
  if (!noteGivenBack(HandedOut::kBuffer, bytes.data(), bytes.size())) return kErrorArgument;
  std::free(bytes.data());
  return kOk;
}

KVR_NATIVE(jlong, getAddress, jobject buffer) { return reinterpret_cast<jlong>(directBytes(jni, buffer).data()); }
