// What the application can ask about a capture.
#include "interface/kavrin_sweep_core/instance.h"

using namespace capture;

namespace {

void unpack(PointInt32 point, int32_t* x, int32_t* y) {
  *x = point.x;
  *y = point.y;
}

// Sets the rectangle to zero before the query runs, so a query may return early without writing
// and still give an empty answer. Before the layout is ready the query is not run at all, and the
// caller gets the empty rectangle with kOk rather than an error.
template <class Query>
LibraryStatus getRect(void** handle, RectInt32* rect, Query query) {
  return withInstance(handle, rect, [&](Instance& self) {
    *rect = {};
    const LibraryStatus status = self.layout_ready ? query(self) : kOk;
    // An empty canvas has its rectangles at its own origin, which may lie outside the image.
    if (isEmpty(*rect)) *rect = {};
    return status;
  });
}

}  // namespace

// While the sweep may still go either way this gives the open value; layOutOnceDirectionIsClear
// replaces it in the same field once the motion settles it.
LibraryStatus kavrin_WideShot_getCurrentDirection(void** handle, WideShotDirection* direction) {
  return withInstance(handle, direction, [&](Instance& self) { *direction = self.direction; });
}

// The sizes can change during a capture: turnOnSide swaps the sides of both images when an open
// direction turns out vertical, and drops an odd row or column. A 1921 x 1080 image then answers
// 1080 x 1920.
LibraryStatus kavrin_WideShot_getImageSize(void** handle, int32_t* previewWidth, int32_t* previewHeight,
                                           int32_t* dstWidth, int32_t* dstHeight) {
  return withInstance(handle, previewWidth && previewHeight && dstWidth && dstHeight, [&](Instance& self) {
    unpack(sizeOf(self.preview_image), previewWidth, previewHeight);
    unpack(sizeOf(self.dst_image), dstWidth, dstHeight);
  });
}

LibraryStatus kavrin_WideShot_getGuidancePos(void** handle, int32_t* x, int32_t* y, int32_t* targetX,
                                             int32_t* targetY) {
  return withInstance(handle, x && y && targetX && targetY, [&](Instance& self) {
    unpack(self.guide_pos.centre, x, y);
    unpack(self.guide_pos.targets[0], targetX, targetY);
  });
}

// Unlike getGuidancePos, which gives the first target alone, this gives both for a two-sided
// sweep. For any other sweep targets[2] and targets[3] are left as they were.
LibraryStatus kavrin_WideShot_getGuidancePos2(void** handle, int32_t* x, int32_t* y, int32_t* count,
                                              int32_t targets[4]) {
  return withInstance(handle, x && y && count && targets, [&](Instance& self) {
    unpack(self.guide_pos.centre, x, y);
    *count = isTwoSided(self.direction) ? 2 : 1;
    for (int32_t i = 0; i < *count; ++i) unpack(self.guide_pos.targets[i], &targets[2 * i], &targets[2 * i + 1]);
  });
}

LibraryStatus kavrin_WideShot_getBoundingRect(void** handle, RectInt32* rect) {
  return getRect(handle, rect, [&](Instance& self) {
    const kvr_swp_LockGuard guard(&self.lock);
    // Where nothing is drawn the canvas has its bounding rectangle at its own origin, which may lie inside the image.
    RectInt32 drawn;
    // The lock is held over this call and the next, so the check for an empty canvas and the
    // rectangle belong together.
    KVR_TRY(canvas::getCoveredCells(&self.final_maker.canvas, &drawn));
    if (isEmpty(drawn)) return kOk;
    KVR_TRY(kvr_swp_Panorama4ImageMaker2_getBoundingRect(&self.final_maker, rect));
    // With an image 4000 wide, edges at -12 and 4010 become 0 and 4000. A rectangle wholly outside
    // shrinks to no width, and getRect then sets it to zero.
    for (int32_t* x : {&rect->left, &rect->right}) *x = std::clamp(*x, 0, self.dst_image.width);
    for (int32_t* y : {&rect->top, &rect->bottom}) *y = std::clamp(*y, 0, self.dst_image.height);
    return kOk;
  });
}

LibraryStatus kavrin_WideShot_getClippingRect(void** handle, RectInt32* rect) {
  return getRect(handle, rect, [&](Instance& self) {
    const kvr_swp_LockGuard guard(&self.lock);
    return kvr_swp_Panorama4ImageMaker2_getClippingRect(&self.final_maker, rect);
  });
}

LibraryStatus kavrin_WideShot_getPreviewClippingRect(void** handle, RectInt32* rect) {
  return getRect(handle, rect, [&](Instance& self) {
    return kvr_swp_Panorama4ImageMaker_getClippingRect(&self.preview_maker, rect);
  });
}
