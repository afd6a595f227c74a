// Each restart interval is a band of MCU rows, cut into pieces of rows, each a task of the work queue. The workers code
// the pieces that they take as plain bits into blocks of their own. Meanwhile the caller's thread goes through the
// pieces in order: it codes each that no worker has taken straight into the output, and joins each that a worker has
// coded, stuffing its bytes on the way out. So no output callback ever runs on a worker. A piece starts from the DC
// predictors that the MCU before it leaves, which transforming that MCU gives.
#include "core/kvr_sqc_allocation.h"
#include "interface/kavrin_still_codec/encode_job.h"
#include "jpeg/stream/memory_stream.h"

namespace {

// Pieces for each thread, so that a thread that is held up leaves little to the others.
constexpr int32_t kPiecesPerThread = 3;

using Predictors = std::array<int16_t, jpeg::kMaxComponents>;

struct StillCodecEncodePieces;

struct StillCodecEncodePiece {
  StillCodecEncodePieces* work;
  int32_t band;
  int32_t firstRow, endRow;  // MCU rows.
  uint8_t* block;
  uint32_t capacity;
  uint64_t bitCount;
  bool isCoded;                  // The block holds the whole piece.
  std::atomic<bool> isClaimed;   // By a worker or by the caller, whichever comes first.
  std::atomic<bool> isFinished;  // By the worker that claimed it.
};

// A worker thread's encoder.
struct StillCodecPieceCoder {
  kvr_sqc_JpegEnc encoder;       // A clone.
  kvr_sqc_OStreamMemory stream;  // Over the block of the piece that it codes.
  bool isReady;                  // It has all its memory.
};

struct Layout {
  int32_t rowsPerBand, bands, rowsPerPiece, piecesPerBand;

  int32_t pieceCount;
  bool isShared;  // Otherwise each band is one piece, which the caller codes.

  // One thread, or one band, codes every band as one piece straight into the output.
  Layout(const jpeg::EncoderSettings& settings, int32_t threads) {
    const int32_t allRows = settings.mcuRows();
    rowsPerBand = settings.restartInterval / settings.mcuColumns();
    bands = divideUp(allRows, rowsPerBand);
    isShared = threads > 1 && bands > 1;
    const int32_t wanted = isShared ? divideUp(kPiecesPerThread * threads, bands) : 1;
    rowsPerPiece = divideUp(rowsPerBand, std::min(wanted, rowsPerBand));
    piecesPerBand = divideUp(rowsPerBand, rowsPerPiece);
    pieceCount = (bands - 1) * piecesPerBand + divideUp(allRows - (bands - 1) * rowsPerBand, rowsPerPiece);
  }
};

struct StillCodecEncodePieces {
  const kvr_sqc_Image* image;
  std::span<StillCodecEncodePiece> pieces;
  std::span<StillCodecPieceCoder> coders;  // By the queue's thread index.
  Layout layout;
};

bool isBandStart(const StillCodecEncodePiece& piece, const Layout& layout) {
  return piece.firstRow == piece.band * layout.rowsPerBand;
}

// Ends band `band` of the encoder's stream: with its marker, or with the bits that fill out its last byte.
LibraryStatus endBand(kvr_sqc_JpegEnc* encoder, const Layout& layout, int32_t band) {
  return band + 1 < layout.bands ? kvr_sqc_JpegEnc_writeRST(encoder, band)
                                 : kvr_sqc_JpegBitOStream_fill_code(&encoder->bits);
}

// The predictors that the piece starts from: none at a band's start, otherwise those of the MCU before it.
LibraryStatus startPredictors(kvr_sqc_JpegEnc* encoder, const kvr_sqc_Image* image, const StillCodecEncodePiece& piece,
                              const Layout& layout, Predictors* predictors) {
  *predictors = {};
  if (isBandStart(piece, layout)) return kOk;
  return kvr_sqc_JpegEnc_predictorsAfterMCU(encoder, image, encoder->settings.mcuColumns() - 1, piece.firstRow - 1,
                                            predictors);
}

// Codes the piece from its own predictors with the encoder's stream.
LibraryStatus codePiece(kvr_sqc_JpegEnc* encoder, const kvr_sqc_Image* image, const StillCodecEncodePiece& piece,
                        const Layout& layout) {
  Predictors predictors;
  KVR_TRY(startPredictors(encoder, image, piece, layout, &predictors));
  encoder->dcPredictors = predictors;
  return kvr_sqc_JpegEnc_continueMCURows(encoder, image, piece.firstRow, piece.endRow);
}

// A piece that outgrows its block is no failure: the join codes it again.
LibraryStatus kvr_sqc_StillCodec_encodeBandsSingle(void* argument, const kvr_sqc_PelInfo* info) {
  StillCodecEncodePiece& piece = *static_cast<StillCodecEncodePiece*>(argument);
  if (piece.isClaimed.exchange(true, std::memory_order_acquire)) return kOk;
  const ScopeExit finished([&piece] { piece.isFinished.store(true, std::memory_order_release); });
  const StillCodecEncodePieces& work = *piece.work;
  if (!info || info->threadIndex >= std::ssize(work.coders) || !piece.block) return kOk;
  StillCodecPieceCoder& coder = work.coders[info->threadIndex];
  if (!coder.isReady) return kOk;

  kvr_sqc_OStreamMemory_setMemory(&coder.stream, piece.block, piece.block + piece.capacity);
  coder.stream.error = kOk;
  kvr_sqc_JpegEnc& encoder = coder.encoder;
  kvr_sqc_JpegBitOStream_open(&encoder.bits, &coder.stream);
  encoder.bits.isPlain = true;
  const LibraryStatus status = codePiece(&encoder, work.image, piece, work.layout);
  const uint32_t lastBits = kvr_sqc_JpegBitOStream_closePlain(&encoder.bits);
  piece.bitCount = uint64_t{kvr_sqc_OStreamMemory_tell(&coder.stream)} * 8 - (lastBits ? 8 - lastBits : 0);
  piece.isCoded = status == kOk && coder.stream.error == kOk;
  return kOk;
}

// Each worker drains the queued pieces; where there is no queue, the single runner codes one.
constexpr auto kvr_sqc_StillCodec_encodeBandsParallel = kvr_sqc_Pel_drain<kvr_sqc_StillCodec_encodeBandsSingle>;
constexpr kvr_sqc_PelKernel kEncodeKernel{kvr_sqc_StillCodec_encodeBandsParallel, kvr_sqc_StillCodec_encodeBandsSingle};

bool isFinished(const void* piece) {
  return static_cast<const StillCodecEncodePiece*>(piece)->isFinished.load(std::memory_order_acquire);
}

// Every piece and coder is fit to be released afterwards, whatever the status.
LibraryStatus preparePieces(StillCodecInstance* instance, const Layout& layout,
                            std::span<StillCodecEncodePiece> pieces) {
  const int32_t allRows = instance->job.settings.mcuRows();
  StillCodecEncodePiece* next = pieces.data();
  for (int32_t band = 0; band < layout.bands; ++band) {
    const int32_t bandEnd = std::min((band + 1) * layout.rowsPerBand, allRows);
    for (int32_t row = band * layout.rowsPerBand; row < bandEnd; row += layout.rowsPerPiece)
      new (next++)
          StillCodecEncodePiece{.band = band, .firstRow = row, .endRow = std::min(row + layout.rowsPerPiece, bandEnd)};
  }
  if (!layout.isShared) return kOk;

  // As much as the bands' blocks took, when each band but the first had one: an image's raw size over all bands.
  const kvr_sqc_Image& image = instance->inputImage;
  const uint64_t rawSize = kvr_sqc_Image_getSize(image.width, image.height, image.format, kImageSizeTotal);
  const auto blockSize = static_cast<uint32_t>(rawSize * (layout.bands - 1) / layout.bands / (pieces.size() - 1));
  for (StillCodecEncodePiece& piece : pieces.subspan(1)) {
    piece.block = kvr_sqc_allocate<uint8_t>(&instance->env, blockSize);
    if (!piece.block) return kErrorMemory;
    piece.capacity = blockSize;
  }
  return kOk;
}

LibraryStatus prepareCoders(StillCodecInstance* instance, std::span<StillCodecPieceCoder> coders) {
  LibraryStatus status = kOk;
  for (StillCodecPieceCoder& coder : coders) {
    clearRecord(&coder.encoder);
    coder.encoder.env = &instance->env;
    kvr_sqc_construct_OStreamMemory(&coder.stream, &instance->env);
    if (status == kOk) status = kvr_sqc_JpegEnc_makeJpegEncClone(&coder.encoder, &instance->encoder, &coder.stream);
    coder.isReady = status == kOk;
  }
  return status;
}

void release(kvr_sqc_Env* env, std::span<StillCodecEncodePiece> pieces, std::span<StillCodecPieceCoder> coders) {
  for (StillCodecPieceCoder& coder : coders) {
    kvr_sqc_JpegEnc_closeJpegEncClone(&coder.encoder);
    kvr_sqc_destruct_OStreamMemory(&coder.stream);
  }
  for (StillCodecEncodePiece& piece : pieces) kvr_sqc_release(env, piece.block);
}

// The caller's own pieces are coded straight into the output, those of the workers joined to it.
class Join {
 public:
  Join(StillCodecInstance* instance, StillCodecEncodePieces& work)
      : pel_(&instance->pel), encoder_(&instance->encoder), work_(work) {}

  // Pieces that the queue does not take are the caller's.
  void shareOut() {
    if (!work_.layout.isShared) return;
    for (StillCodecEncodePiece& piece : work_.pieces.subspan(1))
      kvr_sqc_Pel_enqueueTask(pel_, &kEncodeKernel, &piece, 0, nullptr, nullptr);
  }

  LibraryStatus add(StillCodecEncodePiece& piece) {
    if (!piece.isClaimed.exchange(true, std::memory_order_acquire) || !awaitWorker(piece) || !piece.isCoded)
      return codePiece(encoder_, work_.image, piece, work_.layout);
    kvr_sqc_JpegBitOStream_appendBits(&encoder_->bits, piece.block, piece.bitCount);
    return kOk;
  }

  // No body runs afterwards.
  LibraryStatus finish() { return work_.layout.isShared ? kvr_sqc_Pel_persist(kvr_sqc_Pel_finish, pel_) : kOk; }

  // After a failure, the workers skip the pieces that they have not begun.
  LibraryStatus abandon() {
    for (StillCodecEncodePiece& piece : work_.pieces) piece.isClaimed.store(true, std::memory_order_relaxed);
    return finish();
  }

 private:
  // The caller takes part in other work while it waits. False when the queue stopped before the piece was coded.
  bool awaitWorker(const StillCodecEncodePiece& piece) {
    if (kvr_sqc_Pel_persist(kvr_sqc_Pel_helpUntil, pel_, isFinished, &piece) != kOk || !isFinished(&piece)) finish();
    return isFinished(&piece);
  }

  kvr_sqc_Pel* pel_;
  kvr_sqc_JpegEnc* encoder_;
  StillCodecEncodePieces& work_;
};

// Puts the pieces in order into the output stream.
LibraryStatus encodePieces(StillCodecInstance* instance, StillCodecEncodePieces& work) {
  Join join(instance, work);
  const ScopeExit finished([&join] { join.abandon(); });
  join.shareOut();
  kvr_sqc_JpegEnc* encoder = &instance->encoder;
  encoder->dcPredictors = {};
  const auto pieces = work.pieces;
  for (size_t index = 0; index < pieces.size(); ++index) {
    StillCodecEncodePiece& piece = pieces[index];
    KVR_TRY(join.add(piece));
    if (index + 1 == pieces.size() || pieces[index + 1].band != piece.band)
      KVR_TRY(endBand(encoder, work.layout, piece.band));
  }
  return kvr_sqc_JpegEnc_end(encoder);
}

}  // namespace

LibraryStatus codec::encodeBands(StillCodecInstance* instance) {
  const StillCodecJob& job = instance->job;
  const int32_t threads = kvr_sqc_Pel_getNumberOfWorkers(&instance->pel);
  const Layout layout(job.settings, threads);
  const kvr_sqc_Scratch<StillCodecEncodePiece> pieces(&instance->env, layout.pieceCount);
  if (!pieces) return kErrorMemory;
  const kvr_sqc_Scratch<StillCodecPieceCoder> coders(&instance->env, layout.isShared ? threads : 0);
  if (layout.isShared && !coders) return kErrorMemory;

  const ScopeExit released([&] { release(&instance->env, pieces, coders); });
  const LibraryStatus prepared = preparePieces(instance, layout, pieces) | prepareCoders(instance, coders);
  // The work buffer is sized for the pieces' blocks or for an output block of the codec's, not for both.
  if (!job.ownedOutput) KVR_TRY(prepared);
  StillCodecEncodePieces work{&instance->inputImage, pieces, coders, layout};
  for (StillCodecEncodePiece& piece : pieces) piece.work = &work;
  return encodePieces(instance, work);
}
