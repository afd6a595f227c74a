// A camera application in miniature: it drives the public panorama interface with the simulated camera.
#pragma once

#include <atomic>
#include <deque>
#include <memory>
#include <optional>

#include "kavrin/wide_shot.h"
#include "support/simulated_camera.h"

class Capture {
 public:
  struct Setup {
    PointInt32 frameSize = {240, 180};
    PointInt32 stillSize = {480, 360};
    ImageFormat format = kFormatYvu420Semiplanar;
    WideShotDirection direction = KAVRIN_DIRECTION_RIGHT;
    int32_t rotation = 0;
    double sweepDegrees = 150;  // What the images are sized for.
    double viewAngle = 75;      // Diagonal, in degrees.
    // In place of the widths that calcImageSize gives.
    int32_t previewWidth = 0, panoramaWidth = 0;
  };

  struct Answer {
    LibraryStatus status;
    int32_t stillId;
    WideShotGuidance guidance;
  };

  struct Still {
    Still(CameraFrame shot, const Rotation& shotAt, uint32_t stillId)
        : pixels(std::move(shot)), rotation(shotAt), id(stillId) {}

    CameraFrame pixels;
    Rotation rotation;
    uint32_t id;
    std::atomic<int> erasures = 0;
    bool queued = false;
  };

  // Sizes and allocates the two images.
  explicit Capture(const Setup& setup);
  ~Capture();

  // With getBufferSize bytes, unless a size is given.
  LibraryStatus initialize(int32_t bufferSize = 0);
  // Builds a capture into `into` in the work buffer of the last initialize, as a caller that has lost track of the one
  // there might.
  LibraryStatus initializeAgain(void** into);
  // Initializes and starts.
  LibraryStatus begin();
  LibraryStatus end() { return kavrin_WideShot_end(&handle); }
  LibraryStatus finalize() { return kavrin_WideShot_finalize(&handle); }

  // Shows the library one frame, and shoots the still if it asks for one.
  Answer show(const Rotation& rotation, int32_t state = 0);
  Answer show(const CameraFrame& frame, const Rotation& rotation, int32_t state = 0);
  // Turns level from one yaw to another, in degrees, both included. Returns the OR of the statuses.
  LibraryStatus pan(double from, double to, double step = 3);
  LibraryStatus deliver(Still& still);

  bool eachQueuedStillWasErasedOnce() const;
  RectInt32 clippingRect();
  // With the sides that the library reports now.
  kvr_swp_Image panorama();
  kvr_swp_Image preview();

  // These may be changed before initialize, and the cameras' scenes and gains at any time.
  kavrin_WideShotParam param;
  SimulatedCamera frameCamera, stillCamera;
  bool deliversAtOnce = true;
  bool sendsSensorMatrices = false;

  void* handle = nullptr;
  std::deque<Still> stills;

 private:
  ImageFormat format_;
  std::optional<CameraFrame> previewImage_, outputImage_;
  std::unique_ptr<std::byte[]> workBuffer_;
  int32_t workBufferSize_ = 0;
};
