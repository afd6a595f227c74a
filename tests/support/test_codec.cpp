/*
 * Runs the still codec in a buffer that the object owns, and strings its calls into whole encode
 * jobs. A job is set up first, with its input last, and then started, processed and stopped.
 * encodeJpeg does all of this on a fresh instance and turns a failure at any step into an empty
 * result.
 */
#include "support/test_codec.h"

#include <gtest/gtest.h>

#include "core/scope.h"

TestCodec::TestCodec(uint32_t bufferSize, const kavrin_StillCodecCallback* callbacks)
    : kavrin_StillCodec{}, buffer_(new std::byte[bufferSize]) {
  EXPECT_EQ(kavrin_StillCodec_initialize(this, buffer_.get(), bufferSize, callbacks), kOk);
}

// The body runs before `buffer_` is released, so the codec still has its memory here.
TestCodec::~TestCodec() { EXPECT_EQ(kavrin_StillCodec_finalize(this), kOk) << "the heap is damaged or a block leaked"; }

uint32_t CodecImage::encodeBufferSize() const {
  return kavrin_StillCodec_getBufferSize(formatName, data.width, data.height, 0, 0, KAVRIN_FUNCTION_ENCODE_EXIF);
}

LibraryStatus setUpEncode(kavrin_StillCodec* codec, const CodecImage& image, const kavrin_StillCodecEncodeParam& param,
                          StillCodecFunction function) {
  KVR_TRY(kavrin_StillCodec_setImageFormat(codec, image.formatName));
  KVR_TRY(kavrin_StillCodec_setEncodeParam(codec, &param));
  KVR_TRY(kavrin_StillCodec_setFunction(codec, function));
  return kavrin_StillCodec_setInputImageEx(codec, &image.data);
}

LibraryStatus runJob(kavrin_StillCodec* codec) {
  LibraryStatus status = kavrin_StillCodec_start(codec);
  // A failed start skips the processing but not the stop, whose own status counts only if both
  // succeeded.
  if (status == kOk) status = kavrin_StillCodec_process(codec);
  const LibraryStatus stopped = kavrin_StillCodec_stop(codec);
  return status == kOk ? stopped : status;
}

LibraryStatus encodeInto(kavrin_StillCodec* codec, Bytes* jpeg) {
  uint32_t size = 0;
  // Runs on every return, after the returned status has been worked out, so `size` is already
  // filled in on success. After an earlier failure it is still 0, and `jpeg` ends empty.
  const ScopeExit stop([&] {
    kavrin_StillCodec_stop(codec);
    jpeg->resize(size);
  });
  KVR_TRY(kavrin_StillCodec_setOutputData(codec, jpeg->data(), jpeg->size()));
  KVR_TRY(kavrin_StillCodec_start(codec));
  KVR_TRY(kavrin_StillCodec_process(codec));
  return kavrin_StillCodec_getOutputSize(codec, &size);
}

Bytes encodeJpeg(const CodecImage& image, const kavrin_StillCodecEncodeParam& param) {
  TestCodec codec(image.encodeBufferSize());
  // Even noise at the best quality takes less.
  Bytes jpeg(size_t{6} * (image.data.width + 16) * (image.data.height + 16) + 1024);
  return setUpEncode(&codec, image, param) == kOk && encodeInto(&codec, &jpeg) == kOk ? jpeg : Bytes();
}
