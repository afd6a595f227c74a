// StillCodecInstance: the record at the head of a codec's work buffer.
#pragma once

#include "concurrent/kvr_sqc_pel.h"
#include "jpeg/decoder/decoder.h"
#include "jpeg/decoder/drawer.h"
#include "jpeg/encoder/encoder.h"
#include "jpeg/stream/file_stream.h"
#include "jpeg/stream/memory_stream.h"

enum class StillCodecState : uint32_t {
  kReady = 1,
  kFunctionChosen,
  kDecodeStarted,
  kDecoding,
  kDecodeDone,
  kEncodeStarted,
  kEncoding,
  kEncodeDone,
  kStopping,
};

// What a job reads: nothing yet, the file at its path, a block of memory or the caller's image.
enum class StillCodecInputKind : uint32_t { kNone, kFile, kMemory, kImage };
// What it writes, of the same kinds.
using StillCodecOutputKind = StillCodecInputKind;

inline constexpr int kPathCapacity = 512;

// What stop forgets.
struct StillCodecJob {
  StillCodecFunction function;
  bool started;  // Start succeeded, so process may run.

  StillCodecInputKind inputKind;
  StillCodecOutputKind outputKind;
  const uint8_t* inputData;
  uint32_t inputSize;
  uint8_t* outputData;
  uint32_t outputCapacity;
  kvr_sqc_IStream* inputStream;  // Each is null, or the constructed one of the instance's streams.
  kvr_sqc_OStream* outputStream;

  RectInt32 targetRect;  // All 0 for none.

  jpeg::EncoderSettings settings;  // Of the main image, as start saw them.
  uint32_t tiffOrder = KAVRIN_TIFF_BIG_ENDIAN;
  bool makerNoteWanted;
  int32_t appSegmentCount;
  bool thumbnailWanted;
  PointInt32 thumbnailBox;  // 0 for the default box with its black borders.

  bool isWhole;  // Process wrote all of the JPEG, so that stop keeps its file.
  uint32_t outputSize;
  uint8_t* ownedOutput;  // The output block, when the codec took it from its heap and keeps the JPEG for getOutputData.
};

struct StillCodecInstance {
  StillCodecState state = StillCodecState::kReady;
  StillCodecJob job;

  ImageFormat format = kFormatRgb888;  // Of the images set from now on. A job goes by its image's own.
  kavrin_StillCodecDecodeParam decodeParam;
  kavrin_StillCodecEncodeParam encodeParam = {jpeg::kBlockSide, jpeg::kBlockSide, jpeg::kMaxComponents,
                                              jpeg::kBestQuality};
  char inputPath[kPathCapacity], outputPath[kPathCapacity];
  kvr_sqc_Image inputImage, outputImage;
  std::array<kvr_sqc_Exif, kIfdCount> lists;

  kvr_sqc_JpegDec decoder;
  kvr_sqc_JpegDrawer drawer;
  jpeg::DitherState ditherState;
  kvr_sqc_JpegEnc encoder;

  kvr_sqc_IStreamFile inputFile;
  kvr_sqc_IStreamMemory inputMemory;
  kvr_sqc_OStreamFile outputFile;
  kvr_sqc_OStreamMemory outputMemory;

  kvr_sqc_Pel pel;
  kvr_sqc_Env env;
};

// The Q15 scale, rounded, that takes `size` pixels to `box`.
constexpr int64_t fitScale(int64_t box, int64_t size) { return (box * kQ15One + size / 2) / size; }
