// Plays a camera application that does anything at all. The frames come from the simulated camera, so that they track
// and their stills reach the renderer. Most choices are ordinary most of the time, or no capture would get far.
#include <fuzzer/FuzzedDataProvider.h>

#include <atomic>
#include <bit>
#include <deque>
#include <limits>
#include <memory>
#include <optional>

#include "core/numeric.h"
#include "core/rect.h"
#include "core/status.h"
#include "kavrin/wide_shot.h"
#include "require.h"
#include "support/simulated_camera.h"
#include "support/test_image.h"

namespace {

// More of anything shows nothing new, and is slow.
constexpr int kMaxCalls = 40;
constexpr size_t kMaxStills = 5;
constexpr int32_t kMaxFrameSide = 160, kMaxStillSide = 288, kMaxOutputSide = 400;
// This is 12 MiB. In initialize() two thirds of the inputs hand over all of it, and a smaller
// buffer is between 0 bytes and this.
constexpr int32_t kLargestBuffer = 12 << 20;

// Bytes of zero, and an input that has run out, choose what an ordinary application would.
class Choices : public FuzzedDataProvider {
 public:
  using FuzzedDataProvider::FuzzedDataProvider;

  int32_t between(int32_t low, int32_t high) { return ConsumeIntegralInRange(low, high); }
  // An exhausted input makes between() return its low end, so this is false for a count above 1.
  // Loops such as the one over changeSetting() in run() end because of that.
  bool oneIn(int32_t count) { return between(1, count) == count; }
  // The signed byte is scaled so that 127 gives the largest angle. The byte -128 goes slightly
  // past it: with largest 12 the range is about -12.09 to 12 degrees, returned in radians.
  double degrees(double largest) { return ConsumeIntegral<int8_t>() * largest / INT8_MAX * kDegree; }

  // In 31 of 32 cases the value lies in the range. Otherwise it is any integer, or one just
  // outside or at the limits of the type: usually(0, 2) may give -1 or 3. Callers must keep low
  // above INT32_MIN and high below INT32_MAX, or the neighbours overflow.
  int32_t usually(int32_t low, int32_t high) {
    if (!oneIn(32)) return between(low, high);
    return oneIn(2) ? ConsumeIntegral<int32_t>() : PickValueInArray({low - 1, high + 1, INT32_MIN, INT32_MAX});
  }

  double anyDouble() {
    using Limits = std::numeric_limits<double>;
    // Reinterpreting raw bits reaches denormals, infinities and every kind of NaN, which a range
    // of doubles would miss.
    if (oneIn(2)) return std::bit_cast<double>(ConsumeIntegral<uint64_t>());
    return PickValueInArray({0.0, 1e-300, 1e-3, 1.0, 179.999, 1e300, Limits::infinity(), Limits::quiet_NaN()});
  }

  // The usual shape is 4:3, so 80 gives 80 x 60 and 96 gives 96 x 72. One time in four both sides
  // are free, down to a single pixel.
  PointInt32 size(int32_t usualSide, int32_t longestSide) {
    if (!oneIn(4)) return {usualSide, usualSide * 3 / 4};
    return {between(1, longestSide), between(1, longestSide)};
  }

  RectInt32 rect() {
    const auto edge = [&] { return usually(0, kMaxStillSide); };
    // Four independent edges may give a rectangle that is empty or inverted, with left beyond
    // right. The other branch gives a proper square whose right edge is at most 80 + 60 = 140.
    if (oneIn(2)) return {edge(), edge(), edge(), edge()};
    const int32_t left = between(0, 80), top = between(0, 60), side = between(1, 60);
    return {left, top, left + side, top + side};
  }
};

// The address of a Still is handed to the library as the callback's user pointer, so a Still must
// stay where it is until it has been erased.
struct Still {
  uint32_t id;
  std::optional<TestImage> pixels;  // Freed by the erase callback, so that a later access is caught.
  bool queued = false;
  // Compared with queued once capturing has ended: an accepted still must be erased exactly once,
  // a refused one not at all.
  std::atomic<int> erasures = 0;
};

class Application {
 public:
  explicit Application(Choices& choices) : choices_(choices) {}

  void run() {
    chooseCamera();
    chooseImages();
    // A failed initialization must leave the handle null. There is then nothing to finalize and no
    // still to account for.
    if (initialize() != kOk) return require(!handle_);
    sendsMatrices_ = choices_.oneIn(2);
    kavrin_WideShot_setUseSensorAssist(&handle_, 0, sendsMatrices_);
    if (choices_.oneIn(3)) turnAside();
    while (choices_.oneIn(2)) changeSetting();
    // Now and then the start is left out, so that frames, stills and queries also reach a handle
    // that was never started.
    if (!choices_.oneIn(32)) kavrin_WideShot_start(&handle_);
    for (int call = 0; call < kMaxCalls && choices_.remaining_bytes() > 0; ++call) act();
    if (!choices_.oneIn(4)) end();
    query();
    // Finalizing must clear the handle. It happens here, before the destructors free the working
    // buffer and the output images that the library was given.
    require(kavrin_WideShot_finalize(&handle_) == kOk && !handle_);
    requireStillsBack();
  }

 private:
  void chooseCamera() {
    if (choices_.oneIn(2))
      format_ = ImageFormat(choices_.between(0, choices_.oneIn(8) ? kFormatYuv9Vu : kFormatYuv444Planar));
    const PointInt32 frame = choices_.size(80, kMaxFrameSide), still = choices_.size(96, kMaxStillSide);
    // The angle has to be settled before param_ is filled, because the library is normally told
    // the camera's true angle of view.
    if (choices_.oneIn(4)) camera_.viewAngle = choices_.between(1, 179);
    // This assignment also resets the members it doesn't name, among them the two image
    // descriptors, so chooseImages() has to run after it.
    param_ = {.direction = choices_.usually(0, KAVRIN_DIRECTION_ANY),
              .format = kFormatTable[format_].name.data(),
              .preview_width = frame.x,
              .preview_height = frame.y,
              .still_width = still.x,
              .still_height = still.y,
              .angle_of_view_degree = choices_.oneIn(16) ? choices_.anyDouble() : camera_.viewAngle,
              .preview_shrink_ratio = choices_.usually(1, choices_.oneIn(8) ? kMaxFrameSide : 4),
              .output_rotation = choices_.oneIn(32) ? choices_.usually(0, 360) : 90 * choices_.between(0, 3),
              .draw_cur_image = choices_.usually(0, 2),
              .use_threshold = choices_.usually(0, 10),
              .far_threshold = choices_.oneIn(4) ? choices_.usually(0, 200) : 100};
  }

  void chooseImages() {
    kavrin_ImageData &preview = param_.preview_image, &output = param_.dst_image;
    for (kavrin_ImageData* image : {&preview, &output}) {
      // Three times in four the bound is the full 400. Otherwise it may be smaller, zero, negative
      // or huge.
      const auto bound = [&] { return choices_.oneIn(4) ? choices_.usually(0, kMaxOutputSide) : kMaxOutputSide; };
      *image = {bound(), bound()};
    }
    if (!choices_.oneIn(4)) calcImageSize(choices_.oneIn(8) ? choices_.anyDouble() : 180);
    kavrin_WideShot_getBufferSize(&param_);
    // The sizes may still be negative or enormous here, so they are clamped to 0 to 400 before
    // memory is allocated. The descriptors then point to images held in outputs_.
    for (kavrin_ImageData* image : {&preview, &output}) {
      *image = descriptorOf(outputs_.emplace_back(std::clamp(image->width, 0, kMaxOutputSide),
                                                  std::clamp(image->height, 0, kMaxOutputSide), format_));
    }
  }

  void calcImageSize(double sweepDegrees) {
    // The scratch memory has exactly the size the library asks for, so that a sanitizer notices
    // any access past its end.
    std::vector<std::byte> scratch(kavrin_WideShot_getBufferSizeForCalc());
    kavrin_WideShot_calcImageSize(&param_, scratch.data(), scratch.size(), sweepDegrees);
  }

  LibraryStatus initialize() {
    const int32_t size =
        choices_.oneIn(3) ? choices_.between(0, kLargestBuffer) >> choices_.between(0, 3) : kLargestBuffer;
    // Plain new leaves the bytes uninitialized, where make_unique would zero them, so the library
    // can't come to rely on a cleared buffer.
    buffer_.reset(new std::byte[size]);
    return kavrin_WideShot_initialize(&handle_, buffer_.get(), size, &param_);
  }

  void act() {
    // Values 0 to 21 fall through to the default, so about two thirds of the calls show a frame.
    switch (choices_.between(0, 31)) {
      case 22: speed_ = {choices_.degrees(12), choices_.degrees(12), choices_.degrees(2)}; break;
      case 23: speed_ = {choices_.degrees(180), choices_.degrees(90), choices_.degrees(180)}; break;
      case 24: turnAside(); break;
      case 25: changeScene(); break;
      case 26: changeSetting(); break;
      case 27: sendFaces(); break;
      case 28: query(); break;
      case 29: deliverAnyStill(); break;
      case 30: sendsMatrices_ = !sendsMatrices_; break;
      case 31: choices_.oneIn(4) ? end() : void(kavrin_WideShot_start(&handle_)); break;
      default: showFrame();
    }
  }

  // Turns the motion by a right angle and stops the roll: a yaw of 0.07 becomes a pitch of -0.07.
  // Four calls in a row restore the first direction.
  void turnAside() { speed_ = {speed_[1], -speed_[0], 0}; }

  void changeScene() {
    camera_.gain = choices_.PickValueInArray({1.0, 0.7, 1.5, 0.05, 0.0, 100.0});
    camera_.noise = choices_.PickValueInArray({0, 0, 4, 100});
  }

  void changeSetting() {
    switch (choices_.between(0, 7)) {
      case 0: kavrin_WideShot_setProjectionType(&handle_, choices_.usually(0, 2)); break;
      case 1: kavrin_WideShot_setBrightnessCorrection(&handle_, choices_.usually(0, 1)); break;
      case 2: kavrin_WideShot_setUseThreshold(&handle_, choices_.usually(0, 10)); break;
      case 3: kavrin_WideShot_setFarThreshold(&handle_, choices_.usually(0, 10)); break;
      case 4: kavrin_WideShot_setUseSensorThreshold(&handle_, choices_.usually(0, kQ15One)); break;
      case 5: kavrin_WideShot_setMotionlessThreshold(&handle_, choices_.usually(0, kQ15One)); break;
      case 6: kavrin_WideShot_setTooFastThreshold(&handle_, choices_.usually(0, kQ15One)); break;
      default: kavrin_WideShot_setUseSensorAssist(&handle_, choices_.usually(0, 0), choices_.usually(0, 1));
    }
  }

  void sendFaces() {
    // With no faces the count is 0 and data() may be null, which the library has to accept.
    std::vector<RectInt32> faces(choices_.between(0, choices_.oneIn(8) ? 21 : 3));
    for (RectInt32& face : faces) face = choices_.rect();
    kavrin_WideShot_setFaceRect(&handle_, static_cast<int32_t>(faces.size()), faces.data());
  }

  // The truth, another rotation, or something that is none.
  void sendMatrix() {
    Rotation matrix = rotation();
    if (choices_.oneIn(8)) matrix = cameraRotation(choices_.degrees(180), choices_.degrees(90), choices_.degrees(180));
    // One of the nine entries is spoiled, possibly by infinity or NaN, so the result is usually no
    // rotation.
    if (choices_.oneIn(8)) matrix[choices_.between(0, 8)] += choices_.anyDouble();
    kavrin_WideShot_setAngleMatrix(&handle_, matrix.data(), choices_.usually(0, 1));
  }

  // Both sendMatrix() and shoot() use this, so an unaltered matrix agrees exactly with the
  // picture.
  Rotation rotation() const { return cameraRotation(angles_[0], angles_[1], angles_[2]); }

  TestImage shoot(int32_t width, int32_t height) {
    // The bool adds 0 or 1: once in 128 shots the image is one pixel wider than the parameters
    // promised.
    camera_.width = width + choices_.oneIn(128);
    camera_.height = height;
    const bool known = isBetween(format_, kFormatRgb888, kFormatYuv444Planar);
    // For a format outside the known range the camera isn't asked to draw. The frame then has just
    // the right size and layout.
    const CameraFrame shot = known ? camera_.shoot(rotation(), format_) : CameraFrame(camera_.width, height, format_);
    TestImage image(shot.width, shot.height, format_);
    for (int plane = 0; plane < layoutOf(format_).planeCount; ++plane)
      std::copy_n(rowOf(&shot, 0, plane), shot.pitch[plane] * layoutOf(format_).storedRows(plane, height),
                  &image.at(0, 0, plane));
    return image;
  }

  void showFrame() {
    // The camera moves before the matrix is sent and the frame is shot, so both describe the new
    // position. The starting speed of 0.07 is about 4 degrees a frame.
    for (size_t axis = 0; axis < angles_.size(); ++axis) angles_[axis] += speed_[axis];
    if (sendsMatrices_) sendMatrix();
    const TestImage frame = shoot(param_.preview_width, param_.preview_height);
    const kavrin_ImageData data = descriptorOf(frame);
    int32_t id;
    WideShotGuidance guidance;
    const int32_t wish = choices_.oneIn(8) ? choices_.usually(-1, 1) : 0;
    if (kavrin_WideShot_attachPreview(&handle_, &data, wish, &id, nullptr, &guidance) != kOk) return;
    require(guidance >= KAVRIN_GUIDANCE_NONE && guidance <= KAVRIN_GUIDANCE_PAST_END);
    // A negative id asks for no still. The limit counts stills over the whole run, restarts
    // included, and later requests go unanswered.
    if (id < 0 || stills_.size() == kMaxStills) return;

    Still& still = stills_.emplace_back();
    still.id = id;
    // The angles haven't changed since the preview, so the still shows the same view.
    still.pixels = shoot(param_.still_width, param_.still_height);
    if (choices_.oneIn(2)) sendFaces();
    // A quarter of the stills are held back. deliverAnyStill() may send them later, out of order,
    // or they never arrive.
    if (!choices_.oneIn(4)) deliver(still, id);
  }

  void deliverAnyStill() {
    if (stills_.empty()) return;
    const int32_t last = static_cast<int32_t>(stills_.size()) - 1;
    Still& still = stills_[choices_.between(0, last)];
    // A still that was refused may be tried again. The id is sometimes replaced by a small number,
    // which may belong to another still or to none.
    if (!still.queued) deliver(still, choices_.oneIn(4) ? choices_.usually(0, last) : still.id);
  }

  void deliver(Still& still, uint32_t id) {
    const kavrin_ImageData data = descriptorOf(*still.pixels);
    // The lambda captures nothing, so it converts to a plain function pointer and finds its Still
    // through the user argument.
    const auto erase = [](void* user) {
      static_cast<Still*>(user)->pixels.reset();
      ++static_cast<Still*>(user)->erasures;
    };
    still.queued = kavrin_WideShot_attachStillImage(&handle_, &data, id, nullptr, erase, &still) == kOk;
  }

  void end() {
    kavrin_WideShot_end(&handle_);
    // Once the end call returns, every accepted still must have been given back, since an
    // application may then free its memory.
    requireStillsBack();
  }

  void requireStillsBack() const {
    for (const Still& still : stills_) require(still.erasures == still.queued);
  }

  void query() {
    require(kavrin_WideShot_getVersion() && !kavrin_WideShot_isEnablePanorama360());
    int32_t x, y, count, targets[4], on;
    uint32_t setting;
    WideShotDirection direction;
    kavrin_WideShot_getGuidancePos(&handle_, &x, &y, &targets[0], &targets[1]);
    kavrin_WideShot_getGuidancePos2(&handle_, &x, &y, &count, targets);
    kavrin_WideShot_getCurrentDirection(&handle_, &direction);
    kavrin_WideShot_getUseSensorAssist(&handle_, choices_.usually(0, 0), &on);
    kavrin_WideShot_getUseSensorThreshold(&handle_, &setting);
    kavrin_WideShot_getBrightnessCorrection(&handle_, &setting);
    queryRects();
  }

  // An application crops by these rectangles, so they must lie within its images.
  void queryRects() {
    // Left and top stay 0 and the library fills in right and bottom, so each rectangle covers a
    // whole image.
    RectInt32 preview = {}, output = {}, rect;
    kavrin_WideShot_getImageSize(&handle_, &preview.right, &preview.bottom, &output.right, &output.bottom);
    if (kavrin_WideShot_getPreviewClippingRect(&handle_, &rect) == kOk)
      require(isEmpty(rect) || contains(preview, rect));
    if (kavrin_WideShot_getBoundingRect(&handle_, &rect) == kOk) require(isEmpty(rect) || contains(output, rect));
    if (kavrin_WideShot_getClippingRect(&handle_, &rect) == kOk) require(isEmpty(rect) || contains(output, rect));
    writeSegments(choices_.oneIn(2) ? choices_.rect() : rect);
  }

  void writeSegments(const RectInt32& crop) {
    std::vector<uint8_t> segment(choices_.oneIn(2) ? choices_.between(1, 1200) : 2000);
    const int32_t room = static_cast<int32_t>(segment.size());
    // The size goes in as the room available and comes back as the bytes written, so it has to be
    // set again before the second call.
    int32_t size = room;
    if (kavrin_WideShot_getPostviewData(&handle_, segment.data(), &size, &crop) == kOk) require(size <= room);
    const std::string date = choices_.ConsumeRandomLengthString(4);
    size = room;
    if (kavrin_WideShot_getGalleryData(&handle_, segment.data(), &size, &crop, date.c_str(), nullptr) == kOk)
      require(size <= room);
  }

  Choices& choices_;
  ImageFormat format_ = kFormatYvu420Semiplanar;
  kavrin_WideShotParam param_ = {};
  // A deque doesn't move its elements as it grows, so the descriptors in param_ stay valid.
  std::deque<TestImage> outputs_;
  std::unique_ptr<std::byte[]> buffer_;
  void* handle_ = nullptr;

  SimulatedCamera camera_;
  std::array<double, 3> angles_ = {}, speed_ = {0.07, 0, 0};  // Yaw, pitch and roll: radians, and radians a frame.
  bool sendsMatrices_ = false;
  std::deque<Still> stills_;
};

}  // namespace

// Each input gets a new Application, so nothing carries over and a failing input can be replayed
// alone.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Choices choices(data, size);
  Application(choices).run();
  return 0;
}
