// The parameters' ranges, and how large the images and the work buffer must be.
#include "core/kvr_swp_raw_double.h"
#include "image/kvr_swp_image_data.h"
#include "interface/kavrin_sweep_core/instance.h"
#include "panorama/solver/camera_rotation.h"

using namespace capture;

namespace {

// Of the work buffer, in bytes.
constexpr int64_t kFixedBudget = 20 << 20;
constexpr int64_t kBudgetPerStill = 3 << 19;
constexpr uint32_t kBudgetForCalc = 1 << 20;

bool isValidCamera(const kavrin_WideShotParam* param) {
  return param && param->preview_shrink_ratio >= 1 &&
         param->preview_shrink_ratio <= std::min(param->preview_width, param->preview_height) &&
         param->angle_of_view_degree > 0 && param->angle_of_view_degree < 180;
}

// How many more stills it takes to cross the preview image with frames of this side.
int64_t stillsToCross(const kavrin_WideShotParam& param, int32_t frameSide) {
  const double length = std::max(param.preview_image.width, param.preview_image.height);
  const double side = static_cast<double>(frameSide) / param.preview_shrink_ratio;
  return engine::StillSpacing::fromThresholds(param.use_threshold, param.far_threshold).stillsToCross(length, side);
}

int32_t evenBelow(double value) { return truncateToInt32(value) & ~1; }

struct ImageSizes {
  PointInt32 preview, output;
};

// `reach` is the longest panorama that a capture can draw, in still pixels.
ImageSizes sizesFor(const kavrin_WideShotParam& param, WideShotDirection direction, double sweepDegrees, double reach) {
  const PointInt32 frame = {param.preview_width, param.preview_height};
  const PointReal angles = calcViewAngles(frame, param.angle_of_view_degree);
  const double viewAngle = isVertical(direction) == isQuarterTurn(param.output_rotation) ? angles.x : angles.y;
  const int32_t shrunkWidth = param.preview_width / param.preview_shrink_ratio;
  const double previewScale = static_cast<double>(shrunkWidth) / param.still_width;

  ImageSizes sizes = {turned(frame, param.output_rotation) / param.preview_shrink_ratio,
                      turned({param.still_width, param.still_height}, param.output_rotation)};
  const int32_t outputBound = along(sizeOf(param.dst_image), direction);
  const int32_t previewBound =
      std::min(evenBelow(outputBound * previewScale), along(sizeOf(param.preview_image), direction));
  int32_t& length = along(sizes.output, direction);
  // No longer than the canvas reaches: the stills beyond would not be drawn.
  const double sweepLength = std::min(length / viewAngle * sweepDegrees, reach);
  length = std::min({evenBelow(sweepLength), evenBelow(previewBound / previewScale), outputBound});
  along(sizes.preview, direction) = std::min(evenBelow(length * previewScale), previewBound);
  return sizes;
}

// At least a pixel, and bytes that an int32 counts.
bool isImageSize(int32_t width, int32_t height, const char* formatName) {
  return width >= 1 && height >= 1 && kvr_swp_IF_getImageSize(width, height, formatName) != 0;
}

// Whole groups of the pixels that share a sample: a 4:2:0 format's chroma covers two columns and two rows, a 4:2:2
// format's two columns. The kernels read and write whole groups, so a part of one at an edge would be made up.
bool isWholeGroups(PointInt32 size, const char* formatName) {
  const FormatLayout& layout = layoutOf(kvr_swp_Image_getImageFormat(formatName));
  return size.x % (1 << layout.granuleShiftX) == 0 && size.y % (1 << layout.granuleShiftY) == 0;
}

bool hasWholeGroups(const kavrin_WideShotParam& param) {
  return std::ranges::all_of(std::array{PointInt32{param.preview_width, param.preview_height},
                                        PointInt32{param.still_width, param.still_height}, sizeOf(param.preview_image),
                                        sizeOf(param.dst_image)},
                             [&](PointInt32 size) { return isWholeGroups(size, param.format); });
}

// The stills are drawn where the frames saw them, so they must show the frames' view: the frame is the still shrunk by
// some factor, each side then rounded to an even number, which moves it by less than 2 pixels. Such a factor exists
// when |frame.x still.y - frame.y still.x| < 2 (still.x + still.y).
bool showsFramesView(const kavrin_WideShotParam& param) {
  const int64_t crossDifference =
      int64_t{param.preview_width} * param.still_height - int64_t{param.preview_height} * param.still_width;
  return std::abs(crossDifference) < 2 * (int64_t{param.still_width} + param.still_height);
}

void setSize(kavrin_ImageData& image, PointInt32 size, int32_t shortestSide) {
  image.width = std::max(size.x, shortestSide) & ~1;
  image.height = std::max(size.y, shortestSide) & ~1;
}

// The work buffer, in bytes, for `stills` stills: the fixed part with the two frames that the sweep keeps, the final
// maker's scratch heaps and its canvas over the panorama with what drawing one still holds, which grow with the still
// and the panorama, what correcting the last two stills side by side keeps, and each still's part, which is at least
// kBudgetPerStill and grows with the final maker's small copies.
struct Budget {
  int64_t fixed, perStill, sideBySide;

  int64_t forStills(int64_t stills) const { return fixed + sideBySide + stills * perStill; }
};

Budget budgetOf(const kavrin_WideShotParam& param, int64_t frameBytes) {
  const Panorama4MakerBudget maker =
      kvr_swp_Panorama4ImageMaker2_getBudget(param.still_width, param.still_height, sizeOf(param.dst_image));
  return {kFixedBudget + 2 * frameBytes + maker.scratch + maker.drawing, std::max(kBudgetPerStill, maker.perStill),
          maker.sideBySide};
}

// 0 where the size is out of range.
int64_t frameBytesOf(const kavrin_WideShotParam& param) {
  const PointInt32 frame = turned({param.preview_width, param.preview_height}, param.output_rotation);
  return kvr_swp_IF_getImageSize(frame.x, frame.y, param.format);
}

}  // namespace

bool capture::isValid(const kavrin_WideShotParam* param) {
  return isValidCamera(param) && param->preview_image.width >= 1 && param->preview_image.height >= 1 &&
         engine::StillSpacing::accepts(static_cast<uint32_t>(param->use_threshold),
                                       static_cast<uint32_t>(param->far_threshold));
}

bool capture::canBuild(const kavrin_WideShotParam* param) {
  return isValid(param) && isImageSize(param->preview_width, param->preview_height, param->format) &&
         isImageSize(param->still_width, param->still_height, param->format) &&
         isImageSize(param->preview_image.width, param->preview_image.height, param->format) &&
         isImageSize(param->dst_image.width, param->dst_image.height, param->format) && hasWholeGroups(*param) &&
         showsFramesView(*param);
}

int32_t capture::stillsSideBySide(const kavrin_WideShotParam& param, int64_t bufferSize) {
  const Budget budget = budgetOf(param, frameBytesOf(param));
  const int64_t room = bufferSize - budget.forStills(0);
  return room < 0 ? -1 : static_cast<int32_t>(std::min<int64_t>(room / budget.perStill, INT32_MAX));
}

PointReal capture::calcViewAngles(PointInt32 frameSize, double angleOfViewDegree) {
  const double tangent = kvr_swp_RawDouble_tan(toRadians(angleOfViewDegree) / 2);
  const double diagonal = diagonalOf(frameSize.x, frameSize.y);
  const auto angleOf = [&](int32_t side) { return 2 * toDegrees(kvr_swp_RawDouble_atan(side * tangent / diagonal)); };
  return {angleOf(frameSize.x), angleOf(frameSize.y)};
}

uint32_t kavrin_WideShot_getBufferSize(const kavrin_WideShotParam* param) {
  if (!capture::isValid(param)) return UINT32_MAX;
  const int64_t frameBytes = frameBytesOf(*param);
  const PointInt32 frame = turned({param->preview_width, param->preview_height}, param->output_rotation);
  // The first still, and those that cross the preview image from it.
  const int64_t stills = 1 + std::max(stillsToCross(*param, frame.x), stillsToCross(*param, frame.y));
  const int64_t size = budgetOf(*param, frameBytes).forStills(stills);
  const bool frameTooLarge = frameBytes == 0 && kvr_swp_Image_getImageFormat(param->format) != kFormatNone;
  return size > INT32_MAX || frameTooLarge ? UINT32_MAX : static_cast<uint32_t>(size);
}

uint32_t kavrin_WideShot_getBufferSizeForCalc() { return kBudgetForCalc; }

LibraryStatus kavrin_WideShot_calcImageSize(kavrin_WideShotParam* param, void*, uint32_t, double sweepDegrees) {
  if (!isValidCamera(param) || param->still_width < 1 || param->still_height < 1 || !(sweepDegrees > 0))
    return kErrorArgument;
  const bool anyDirection = param->direction == KAVRIN_DIRECTION_ANY;
  const WideShotDirection direction = rotateDirection(
      anyDirection ? WideShotDirection{KAVRIN_DIRECTION_HORIZONTAL} : param->direction, param->output_rotation);
  if (direction == kNoDirection) return kErrorArgument;

  // A sweep in any direction must hold a frame either way round, and may go as far as either way can draw: settled on
  // the other, the images turn on their side and keep their length along the sweep.
  const double reach =
      anyDirection
          ? std::max(drawableLength(*param, direction),
                     drawableLength(*param, rotateDirection(KAVRIN_DIRECTION_VERTICAL, param->output_rotation)))
          : drawableLength(*param, direction);
  const ImageSizes sizes = sizesFor(*param, direction, sweepDegrees, reach);
  const int32_t longerPreviewSide = std::max(param->preview_width, param->preview_height) / param->preview_shrink_ratio;
  kavrin_ImageData preview = param->preview_image, output = param->dst_image;
  setSize(preview, sizes.preview, anyDirection ? longerPreviewSide : 0);
  setSize(output, sizes.output, anyDirection ? std::max(param->still_width, param->still_height) : 0);
  // A sweep too short for a pixel along it, or bounds below one, size nothing.
  if (std::min({preview.width, preview.height, output.width, output.height}) < 1) return kErrorArgument;
  param->preview_image = preview;
  param->dst_image = output;
  return kOk;
}
