// What the application can change about a capture.
#include "interface/kavrin_sweep_core/debug_log.h"
#include "interface/kavrin_sweep_core/instance.h"
#include "panorama/solver/matrix3.h"

using namespace capture;

namespace {

// The limit itself is accepted. The thresholds are unsigned, so a caller's -1 arrives as a huge
// number and is refused too.
constexpr uint32_t kLargestSetThreshold = 10;

bool hasSensorAssist(const Instance& self) { return self.panorama.param.flags & kEngineSensorAssist; }

// How far an entry of a matrix times its transpose may lie from the identity's. A sensor's matrix is orthonormal to the
// rounding of its floats, a few times 1e-7, and passes by far; a scale of 1.001 or a shear of 0.002 does not.
constexpr double kOrthonormalTolerance = 1e-3;

// Orthonormal, and no reflection. NaN and the infinities fail every comparison.
bool isRotation(const Matrix3& matrix) {
  // Each entry is the product of two rows: 1 for a row with itself, 0 for two different rows if
  // the matrix is orthonormal. A scale of 1.001 gives 1.002001 on the diagonal, about twice the
  // tolerance away.
  const Matrix3 gram = solver::product(matrix, solver::transposed(matrix));
  for (int row = 0; row < 3; ++row) {
    for (int column = 0; column < 3; ++column) {
      const double identity = row == column ? 1 : 0;
      // The comparison is negated on purpose: written with > instead, a NaN would pass.
      if (!(solver::magnitude(gram[row * 3 + column] - identity) <= kOrthonormalTolerance)) return false;
    }
  }
  // A reflection such as diag(1, 1, -1) passes the loop as well; only its determinant of -1 gives
  // it away. The loop has already brought the determinant close to 1 or -1, so the sign is enough.
  return solver::determinant(matrix) > 0;
}

// While sensor assist is off the matrix is dropped unchecked and the answer is still kOk, so
// assist has to be switched on before the matrices are given.
LibraryStatus setAngleMatrix(Instance& self, const double matrix[9], int32_t index) {
  if (!hasSensorAssist(self)) return kOk;
  if (!isRotation(loadUnaligned<Matrix3>(matrix))) return kErrorArgument;
  KVR_TRY(kvr_swp_Panorama4_setSensorRotationMatrix(&self.panorama, matrix, index));
  // Reached only once the panorama has taken the matrix, so a refused one neither marks its sensor
  // as set nor moves the slot.
  self.sensor_matrix_set[index] = true;
  // Slot 0 wins as soon as it has a matrix: if sensor 1 is set first the slot is 1, and it goes to
  // 0 when sensor 0 follows.
  self.panorama.param.assistanceSlot = self.sensor_matrix_set[0] ? 0 : 1;
  return kOk;
}

}  // namespace

LibraryStatus kavrin_WideShot_setUseThreshold(void** handle, uint32_t threshold) {
  return withInstance(handle, threshold <= kLargestSetThreshold,
                      [&](Instance& self) { self.use_threshold = threshold; });
}

LibraryStatus kavrin_WideShot_setFarThreshold(void** handle, uint32_t threshold) {
  return withInstance(handle, threshold <= kLargestSetThreshold,
                      [&](Instance& self) { self.far_threshold = threshold; });
}

LibraryStatus kavrin_WideShot_setProjectionType(void** handle, WideShotProjection projection) {
  return withInstance(handle, projection <= KAVRIN_PROJECTION_ALONG_SWEEP,
                      [&](Instance& self) { self.projection = projection; });
}

LibraryStatus kavrin_WideShot_setUseSensorThreshold(void** handle, uint32_t threshold) {
  return withInstance(handle, threshold <= kQ15One, [&](Instance& self) { self.use_sensor_threshold = threshold; });
}

LibraryStatus kavrin_WideShot_getUseSensorThreshold(void** handle, uint32_t* threshold) {
  return withInstance(handle, threshold, [&](Instance& self) { *threshold = self.use_sensor_threshold; });
}

// Written straight into the panorama that processPreviewFrame hands to addImage, not kept in the
// instance as the use and far thresholds are.
LibraryStatus kavrin_WideShot_setMotionlessThreshold(void** handle, uint32_t threshold) {
  return withInstance(handle, threshold <= kQ15One,
                      [&](Instance& self) { self.panorama.motionlessThreshold = threshold; });
}

LibraryStatus kavrin_WideShot_setTooFastThreshold(void** handle, uint32_t threshold) {
  return withInstance(handle, threshold <= kQ15One,
                      [&](Instance& self) { self.panorama.tooFastThreshold = threshold; });
}

LibraryStatus kavrin_WideShot_setUseSensorAssist(void** handle, int32_t index, int32_t on) {
  return withInstance(handle, index == 0, [&](Instance& self) {
    uint32_t& flags = self.panorama.param.flags;
    // Only the lowest bit of the wish counts: 3 switches assist on, 2 switches it off. The other
    // flags stay as they are.
    flags = on & 1 ? flags | kEngineSensorAssist : flags & ~kEngineSensorAssist;
  });
}

LibraryStatus kavrin_WideShot_getUseSensorAssist(void** handle, int32_t index, int32_t* on) {
  return withInstance(handle, index == 0 && on, [&](Instance& self) { *on = hasSensorAssist(self); });
}

// The index is checked before the lambda runs, because setAngleMatrix uses it directly as a place
// in sensor_matrix_set.
LibraryStatus kavrin_WideShot_setAngleMatrix(void** handle, const double matrix[9], int32_t index) {
  return withInstance(handle, matrix && index >= 0 && index < Instance::kSensors,
                      [&](Instance& self) { return setAngleMatrix(self, matrix, index); });
}

LibraryStatus kavrin_WideShot_setBrightnessCorrection(void** handle, uint32_t on) {
  return withInstance(handle, on <= 1, [&](Instance& self) {
    if (on) {
      self.final_maker.flags |= kMakerColourCorrection;
    } else {
      self.final_maker.flags &= ~kMakerColourCorrection;
    }
  });
}

LibraryStatus kavrin_WideShot_getBrightnessCorrection(void** handle, uint32_t* on) {
  // The comparison turns the masked bit into 0 or 1, the same values that the setter takes.
  return withInstance(handle, on,
                      [&](Instance& self) { *on = (self.final_maker.flags & kMakerColourCorrection) != 0; });
}

LibraryStatus kavrin_WideShot_setFaceRect(void** handle, int32_t count, const RectInt32* rects) {
  return withInstance(handle, true, [&](Instance& self) { return self.faces.assign(count, rects); });
}

// Only the two pointers are stored, so whatever the context points at must live as long as the log
// may be called.
LibraryStatus capture::setDebugLog(void** handle, kvr_swp_DebugLog log, void* context) {
  return withInstance(handle, true, [&](Instance& self) {
    self.env.debugLog = log;
    self.env.debugLogContext = context;
  });
}
