/*
 * Each call of run draws the output rows that the decoded rows in the band can serve, so a picture
 * of any height passes through 40 rows of memory. Init makes the band and readies the resamplers
 * for its format. Begin picks the decoder's scale, works out the output area and the MCUs beneath
 * it, and leaves the band empty. Run then scrolls and refills the band until it reaches past the
 * current row, and hands it to the expander. The row counters in the drawer carry the state from
 * one call to the next.
 */
#include "jpeg/decoder/drawer.h"

#include <cstring>

#include "image/colour.h"

using namespace jpeg;

namespace {

// Room for the 8 kept rows and 32 new ones: four MCU rows of 8, or two of 16.
constexpr int32_t kBandRows = 40;
constexpr int32_t kKeptRows = 8;  // Of one band in the next, for the rows that are drawn across the join.
constexpr uint32_t kDefaultPictureMode = 3;

struct Interval {
  int32_t first, end;
};

// Only RGB565 output is dithered. The band then holds RGB888, so the expander still has the full
// depth to dither from.
bool dithers(const kvr_sqc_JpegDrawer* drawer) { return drawer->format == kFormatRgb565 && drawer->dither > 0; }

// The expander may read a pixel beyond the picture, so none is left as the heap had it.
LibraryStatus makeBand(kvr_sqc_JpegDrawer* drawer, int32_t width) {
  kvr_sqc_Image* band = &drawer->band;
  KVR_TRY(kvr_sqc_Image_init(band, width, kBandRows, nullptr, dithers(drawer) ? kFormatRgb888 : drawer->format));
  const FormatLayout& layout = layoutOf(band->format);
  for (int plane = 0; plane < layout.planeCount; ++plane) {
    // Zero is a strong tint in a chroma plane, so the planes after the first get the neutral
    // value.
    std::memset(band->plane[plane], plane == 0 ? 0 : colour::kNeutralChroma,
                layout.storedRows(plane, kBandRows) * band->pitch[plane]);
  }
  return kOk;
}

// The output pixels that a picture of `size` decoded pixels covers: at least one, unless it lies outside.
Interval drawnPart(const AxisPlacement& axis, int32_t size, int32_t outputSize, Interval clip) {
  const int64_t pictureEnd = axis.outputAt(size);
  if (axis.scale <= 0 || pictureEnd <= 0) return {};
  const int64_t first = std::max<int64_t>(ceilQ15(axis.offset), 0);
  // A last pixel that is covered in part is dropped inside the output but kept at its edge, where
  // it would leave a gap. Five pixels at scale 0.5 end at 2.5: an output of 10 gets pixels 0 and
  // 1, an output of 3 gets all three.
  const int64_t end = ceilQ15(pictureEnd) < outputSize ? std::max(pictureEnd >> kQ15Shift, first + 1) : outputSize;
  return {std::max(saturateToInt32(first), clip.first), std::min({saturateToInt32(end), outputSize, clip.end})};
}

// Moves the last rows of a plane to its top. `dropped` counts the rows of pixels above them.
void scrollPlane(const kvr_sqc_Image* band, int plane, int32_t dropped) {
  const int shift = layoutOf(band->format).plane[plane].shiftY;
  // The two ranges overlap when fewer than 8 rows are dropped, hence memmove. With chroma halved
  // in height, 24 dropped rows are 12 of the plane, and 4 rows move.
  std::memmove(band->plane[plane], rowOf(band, dropped >> shift, plane), (kKeptRows >> shift) * band->pitch[plane]);
}

void kvr_sqc_JpegDrawer_scrollBandPacked(const kvr_sqc_Image* band, int32_t dropped) { scrollPlane(band, 0, dropped); }

void kvr_sqc_JpegDrawer_scrollBandPlanar(const kvr_sqc_Image* band, int32_t dropped) {
  for (int plane = 0; plane < layoutOf(band->format).planeCount; ++plane) scrollPlane(band, plane, dropped);
}

void scrollBand(kvr_sqc_JpegDrawer* drawer) {
  // Negative for the empty band that begin leaves, which has nothing to keep.
  const int32_t dropped = drawer->bandBottom - drawer->bandTop - kKeptRows;
  if (dropped <= 0) return;
  const bool isPacked = layoutOf(drawer->band.format).planeCount == 1;
  (isPacked ? kvr_sqc_JpegDrawer_scrollBandPacked : kvr_sqc_JpegDrawer_scrollBandPlanar)(&drawer->band, dropped);
  drawer->bandTop += dropped;
}

// The decoded pixel at the band's corner.
PointInt32 bandOrigin(const kvr_sqc_JpegDrawer* drawer) {
  return {drawer->mcus.left * drawer->decoder->output.mcuWidth, drawer->bandTop};
}

LibraryStatus decodeIntoBand(kvr_sqc_JpegDrawer* drawer, int32_t mcuRow) {
  kvr_sqc_JpegDec* decoder = drawer->decoder;
  // Negated, the origin takes decoded positions to positions in the band.
  const PointInt32 offset = bandOrigin(drawer) * -1;
  if (decoder->mode == kModeRandomAccess) {
    // Random access can leave out the MCUs to the left and right of the destination. The
    // sequential way below reads whole MCU rows, and has to read those above the wanted one too,
    // without an image to put them in.
    for (int32_t column = drawer->mcus.left; column < drawer->mcus.right; ++column) {
      KVR_TRY(kvr_sqc_JpegDec_readMCU(decoder, &drawer->band, offset, column, mcuRow));
    }
    return kOk;
  }
  while (decoder->mcuRow < mcuRow) KVR_TRY(kvr_sqc_JpegDec_readMCUScanline(decoder, nullptr, {}));
  return kvr_sqc_JpegDec_readMCUScanline(decoder, &drawer->band, offset);
}

LibraryStatus advanceBand(kvr_sqc_JpegDrawer* drawer) {
  scrollBand(drawer);
  const int32_t mcuHeight = drawer->decoder->output.mcuHeight;
  // The bottom moves on only after a row is decoded, so a failed read leaves it at the row that is
  // still due. It also moves past the last MCU row, with nothing decoded, so that it reaches the
  // picture's height and servedRowsEnd can release the final rows.
  for (; drawer->bandBottom + mcuHeight <= drawer->bandTop + kBandRows; drawer->bandBottom += mcuHeight) {
    const int32_t mcuRow = drawer->bandBottom / mcuHeight;
    if (mcuRow < drawer->decoder->frame.mcuRows) KVR_TRY(decodeIntoBand(drawer, mcuRow));
  }
  return kOk;
}

// The end of the destination rows that the band can serve.
int32_t servedRowsEnd(const kvr_sqc_JpegDrawer* drawer) {
  // No rows to serve, which makes run fill the band first.
  if (drawer->bandBottom == drawer->bandTop) return drawer->currentRow;
  if (drawer->bandBottom >= drawer->decoder->output.height) return drawer->destination.bottom;
  // Stops where the band's last row begins, as the pixels after that may blend with a row not yet
  // decoded. At scale 2 and offset 0, a band that ends at row 40 serves output rows up to 78, not
  // 80. The rest are drawn from the kept rows once the band has moved on.
  const int64_t end = drawer->placement.y.outputAt(drawer->bandBottom - 1) >> kQ15Shift;
  return std::min(saturateToInt32(end), drawer->destination.bottom);
}

LibraryStatus drawRows(kvr_sqc_JpegDrawer* drawer, kvr_sqc_Image* output, int32_t rowsEnd) {
  const auto& [x, y] = drawer->placement;
  const RectInt32& destination = drawer->destination;
  const PointInt32 origin = bandOrigin(drawer);
  kvr_sqc_ImageSizeExpander* expander = &drawer->expander;
  expander->rotation = drawer->reducer.rotation = drawer->rotation;
  // The destination's size in decoded pixels: 100 columns at scale 0.5 come from 200.
  expander->widthOverride = roundToInt32(widthOf(destination) / (double(x.scale) / kQ15One));
  expander->heightOverride = roundToInt32(heightOf(destination) / (double(y.scale) / kQ15One));
  expander->sourceWidth = drawer->decoder->output.width - origin.x;
  expander->sourceHeight = drawer->decoder->output.height - origin.y;
  const RectInt32 rows{destination.left, drawer->currentRow, destination.right, rowsEnd};
  const bool swaps = swapsAxes(drawer->rotation);
  // A quarter turn swaps the scales, but the position of the band's corner stays in the frame
  // before rotation, like the rows.
  return kvr_sqc_ImageSizeExpander_expand2(expander, output, &drawer->band, &rows, swaps ? y.scale : x.scale,
                                           swaps ? x.scale : y.scale, x.outputAt(origin.x), y.outputAt(origin.y),
                                           drawer->pictureMode);
}

}  // namespace

// One index serves both axes, so the larger scale decides. A scale of 0.3 is above a quarter but
// not above a half, which gives index 1; from anything above 1 the loop runs down to 0.
uint32_t jpeg::scaleIndexFor(const Placement& placement) {
  const int32_t scale = std::max(placement.x.scale, placement.y.scale);
  uint32_t index = kMaxScaleIndex;
  while (index > 0 && scale > kQ15One >> index) --index;
  return index;
}

// Each step halves the decoded picture, so a decoded pixel covers twice as much output: 0.3 at
// index 1 becomes 0.6. The offset is an output position and stays.
Placement jpeg::atScaleIndex(const Placement& placement, uint32_t scaleIndex) {
  return {{placement.x.scale << scaleIndex, placement.x.offset}, {placement.y.scale << scaleIndex, placement.y.offset}};
}

McuSpan jpeg::mcusUnder(const AxisPlacement& axis, int64_t first, int64_t end, int32_t mcuSide) {
  // Q15 as well, and 0 for a scale of 0, which must not be divided by.
  const int64_t inverse = axis.scale == 0 ? 0 : square(kQ15One) / axis.scale;
  const auto decodedAt = [&](int64_t position) {
    return roundShift(inverse * (position * kQ15One - axis.offset), kQ15Shift);
  };
  // Rounds outwards, so that an MCU touched in part is included. At scale 0.5 and offset 0, output
  // pixels 10 to 20 lie over decoded pixels 20 to 40, which with MCUs of 16 gives 1 up to 3.
  return {(decodedAt(first) >> kQ15Shift) / mcuSide, divideUp(ceilQ15(decodedAt(end)), mcuSide)};
}

RectInt32 jpeg::drawnArea(const Placement& decoded, PointInt32 decodedSize, PointInt32 outputSize,
                          const RectInt32& clip) {
  const Interval columns = drawnPart(decoded.x, decodedSize.x, outputSize.x, {clip.left, clip.right});
  const Interval rows = drawnPart(decoded.y, decodedSize.y, outputSize.y, {clip.top, clip.bottom});
  return {columns.first, rows.first, columns.end, rows.end};
}

LibraryStatus kvr_sqc_construct_JpegDrawer(kvr_sqc_JpegDrawer* drawer, kvr_sqc_Env* env) {
  clearRecord(drawer);
  drawer->pictureMode = kDefaultPictureMode;
  // Joined by | and not by KVR_TRY, so that all three are constructed even when one fails; the
  // destructor relies on the same.
  return kvr_sqc_construct_Image(&drawer->band, env) | kvr_sqc_construct_ImageSizeReducer(&drawer->reducer, env) |
         kvr_sqc_construct_ImageSizeExpander(&drawer->expander, env);
}

LibraryStatus kvr_sqc_destruct_JpegDrawer(kvr_sqc_JpegDrawer* drawer) {
  return kvr_sqc_destruct_Image(&drawer->band) | kvr_sqc_destruct_ImageSizeReducer(&drawer->reducer) |
         kvr_sqc_destruct_ImageSizeExpander(&drawer->expander);
}

LibraryStatus kvr_sqc_JpegDrawer_init(kvr_sqc_JpegDrawer* drawer, ImageFormat format, int32_t bandWidth,
                                      ImageAlignKind kind) {
  if (!isBetween(format, kFormatRgb565, kFormatYuv444Vuy)) return kErrorUnsupported;
  // Set before the band is made: dithers reads the format, and setExpAlgo at the end reads the
  // kind.
  drawer->format = format;
  drawer->kind = kind;
  KVR_TRY(makeBand(drawer, bandWidth));
  drawer->reducer.dither = drawer->expander.dither = dithers(drawer) ? drawer->dither : 0;
  // With RGB565 and a dither above 0, the owner must have set ditherState, as it is dereferenced
  // here.
  drawer->reducer.ditherState = drawer->expander.ditherState = dithers(drawer) ? drawer->ditherState->data() : nullptr;
  KVR_TRY(kvr_sqc_ImageSizeReducer_init(&drawer->reducer, drawer->band.format, bandWidth, kind));
  return kvr_sqc_JpegDrawer_setExpAlgo(drawer, drawer->interpolation);
}

LibraryStatus kvr_sqc_JpegDrawer_setExpAlgo(kvr_sqc_JpegDrawer* drawer, uint32_t interpolation) {
  // Kept for init, which passes it in again. The band must have its format by now.
  drawer->interpolation = interpolation;
  return kvr_sqc_ImageSizeExpander_init(&drawer->expander, drawer->band.format, interpolation, drawer->kind);
}

LibraryStatus kvr_sqc_JpegDrawer_setOutputSize(kvr_sqc_JpegDrawer* drawer, const RectInt32& rect) {
  drawer->outputRect = rect;
  return kOk;
}

LibraryStatus kvr_sqc_JpegDrawer_beginForReencode(kvr_sqc_JpegDrawer* drawer, PointInt32 outputSize,
                                                  kvr_sqc_JpegDec* decoder, const Placement& placement,
                                                  const RectInt32& clip) {
  const uint32_t scaleIndex = scaleIndexFor(placement);
  kvr_sqc_JpegDec_clearFailsToRead(decoder);
  // Comes before any of the geometry, which is worked out from the decoded size that this sets up.
  KVR_TRY(kvr_sqc_JpegDec_begin(decoder, drawer->format, scaleIndex, 0));
  drawer->decoder = decoder;
  // Run returns at once while this is still 1 from the last picture.
  drawer->progress = 0;

  const OutputSetup& decoded = decoder->output;
  const auto& [x, y] = drawer->placement = atScaleIndex(placement, scaleIndex);
  // Placement and clip are in the output turned back, so its size has to be turned back too.
  if (swapsAxes(drawer->rotation)) std::swap(outputSize.x, outputSize.y);
  const RectInt32& destination = drawer->destination =
      drawnArea(drawer->placement, {decoded.width, decoded.height}, outputSize, clip);
  // The fields below keep their old values then; run checks for the empty destination before it
  // uses them.
  if (isEmpty(destination)) return kOk;

  // A picture that shrinks to less than a pixel is drawn just beyond itself, from its last MCU.
  const McuSpan across = mcusUnder(x, destination.left, destination.right, decoded.mcuWidth);
  const McuSpan down = mcusUnder(y, destination.top, destination.bottom, decoded.mcuHeight);
  drawer->mcus = {std::min(saturateToInt32(across.first), (decoded.width - 1) / decoded.mcuWidth),
                  std::min(saturateToInt32(down.first), (decoded.height - 1) / decoded.mcuHeight),
                  saturateToInt32(across.end), saturateToInt32(down.end)};
  drawer->currentRow = destination.top;
  // Equal top and bottom mean an empty band. Starting on an MCU boundary lets advanceBand divide
  // the bottom by the MCU height exactly.
  drawer->bandTop = drawer->bandBottom = drawer->mcus.top * decoded.mcuHeight;
  return kOk;
}

LibraryStatus kvr_sqc_JpegDrawer_begin_mpf(kvr_sqc_JpegDrawer* drawer, PointInt32 outputSize, kvr_sqc_JpegDec* decoder,
                                           const Placement& placement, const RectInt32& clip, uint32_t pictureMode) {
  // Stays in the drawer, so a later beginForReencode draws with it, while a plain begin puts the
  // default back.
  drawer->pictureMode = pictureMode;
  return kvr_sqc_JpegDrawer_beginForReencode(drawer, outputSize, decoder, placement, clip);
}

LibraryStatus kvr_sqc_JpegDrawer_begin(kvr_sqc_JpegDrawer* drawer, PointInt32 outputSize, kvr_sqc_JpegDec* decoder,
                                       const Placement& placement, const RectInt32& clip) {
  return kvr_sqc_JpegDrawer_begin_mpf(drawer, outputSize, decoder, placement, clip, kDefaultPictureMode);
}

LibraryStatus kvr_sqc_JpegDrawer_run(kvr_sqc_JpegDrawer* drawer, kvr_sqc_Image* output) {
  const RectInt32& destination = drawer->destination;
  if (isEmpty(destination)) drawer->progress = kQ15One;
  if (drawer->progress == kQ15One) return kOk;

  while (servedRowsEnd(drawer) <= drawer->currentRow) KVR_TRY(advanceBand(drawer));
  // Past the current row by now. At a very small scale several bands may have gone by for this one
  // row.
  const int32_t rowsEnd = servedRowsEnd(drawer);
  KVR_TRY(drawRows(drawer, output, rowsEnd));
  drawer->currentRow = rowsEnd;
  // Exactly 1 only when the last row is drawn, since the division rounds down: 78 rows of 400 give
  // 6389 of 32768.
  drawer->progress = int64_t{rowsEnd - destination.top} * kQ15One / heightOf(destination);
  return kOk;
}

LibraryStatus kvr_sqc_JpegDrawer_end(kvr_sqc_JpegDrawer* drawer) {
  // Begin does not make a band, so init has to run again before the next picture.
  return kvr_sqc_Image_init(&drawer->band, 0, 0, nullptr, kFormatNone);
}
