// The still-image codec, and encode jobs through its public interface. decoding.h has the other direction.
#pragma once

#include <memory>

#include "core/status.h"
#include "image/image_format.h"
#include "kavrin/still_codec.h"
#include "support/files.h"

// An instance over its own buffer, which fails the test if it ends damaged or with blocks allocated. It is the handle:
// pass `&codec`.
class TestCodec : public kavrin_StillCodec {
 public:
  explicit TestCodec(uint32_t bufferSize = 16 << 20, const kavrin_StillCodecCallback* callbacks = nullptr);
  ~TestCodec();
  TestCodec(const TestCodec&) = delete;
  TestCodec& operator=(const TestCodec&) = delete;

 private:
  std::unique_ptr<std::byte[]> buffer_;
};

// An image record of either library, as the interface takes it.
struct CodecImage {
  template <class Image>
  CodecImage(const Image& image)
      : data{image.width,
             image.height,
             {image.plane[0], image.plane[1], image.plane[2]},
             {image.pitch[0], image.pitch[1], image.pitch[2]}},
        formatName(kFormatTable[image.format].name.data()) {}

  // The work buffer that the codec asks for to encode it.
  uint32_t encodeBufferSize() const;

  kavrin_ImageDataEx data;
  const char* formatName;
};

// What the bridge saves with.
inline constexpr kavrin_StillCodecEncodeParam kCameraQuality{16, 16, 3, 242};

// Everything but the output and the metadata.
LibraryStatus setUpEncode(kavrin_StillCodec* codec, const CodecImage& image,
                          const kavrin_StillCodecEncodeParam& param = kCameraQuality,
                          StillCodecFunction function = KAVRIN_FUNCTION_ENCODE);
// Start, process and stop. Returns the status of the first that fails.
LibraryStatus runJob(kavrin_StillCodec* codec);
// Runs an encode that has been set up into `jpeg`, whose size is the capacity and then the JPEG's.
LibraryStatus encodeInto(kavrin_StillCodec* codec, Bytes* jpeg);

// A whole job on a fresh instance. Empty when it fails.
Bytes encodeJpeg(const CodecImage& image, const kavrin_StillCodecEncodeParam& param = kCameraQuality);
