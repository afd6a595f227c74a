/*
 * The panorama library: follows the camera through the preview frames, asks for stills, and joins them into one image.
 *
 * A capture lives in one work buffer of the caller's, and draws into two images of the caller's: the live preview and
 * the panorama. All three must last from initialize until finalize. The calls in brackets are optional.
 *
 *   calcImageSize, getBufferSize, initialize, [settings], start,
 *   for each frame: [setAngleMatrix], attachPreview, [getGuidancePos],
 *   for each still that it asks for, then or later: [setFaceRect], attachStillImage,
 *   end, getClippingRect, [getPostviewData, getGalleryData], finalize.
 *
 * One thread at a time may call into a capture, which has worker threads of its own. Captures share nothing.
 *
 * `handle` is the address of the pointer that initialize has set. Every call that takes it gives KAVRIN_ERROR_ARGUMENT
 * when the address or another needed pointer is null, and KAVRIN_ERROR_GENERAL when the pointer itself is, or when the
 * block that it points to is zeros, as finalize leaves it, or other bytes that are plainly no capture's.
 */
#ifndef KAVRIN_WIDE_SHOT_H
#define KAVRIN_WIDE_SHOT_H

#include "kavrin/types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Which way the camera turns, in the frames' own axes. An open direction is settled by the first clear move. */
typedef int32_t WideShotDirection;
enum {
  KAVRIN_DIRECTION_HORIZONTAL, /* Open: left or right. */
  KAVRIN_DIRECTION_VERTICAL,   /* Open: up or down. */
  KAVRIN_DIRECTION_LEFT,
  KAVRIN_DIRECTION_RIGHT,
  KAVRIN_DIRECTION_UP,
  KAVRIN_DIRECTION_DOWN,
  KAVRIN_DIRECTION_LEFT_AND_RIGHT, /* From the middle to both sides, with two guide targets. */
  KAVRIN_DIRECTION_UP_AND_DOWN,
  KAVRIN_DIRECTION_ANY /* Open: any of the four. */
};

typedef uint32_t WideShotProjection;
enum {
  KAVRIN_PROJECTION_PERSPECTIVE, /* Keeps lines straight; for sweeps well short of a quarter turn to either side. */
  KAVRIN_PROJECTION_CYLINDRICAL, /* The default. A vertical panorama ends at the pole, a quarter turn on. */
  KAVRIN_PROJECTION_ALONG_SWEEP  /* The same, but the cylinder follows a vertical sweep, which then reaches as far as a
                                    level one. */
};

/*
 * What to tell the user. The four that say the camera is off the sweep's line hide those before them, and
 * KAVRIN_GUIDANCE_PAST_END hides all the others.
 */
typedef int32_t WideShotGuidance;
enum {
  KAVRIN_GUIDANCE_NONE = 0,
  KAVRIN_GUIDANCE_OUT_OF_MEMORY = 1,
  KAVRIN_GUIDANCE_FRAME_FAILED = 3,
  KAVRIN_GUIDANCE_HOLD_STILL = 4, /* A still is due here, but the camera is not steady. */
  KAVRIN_GUIDANCE_TOO_FAST = 5,
  KAVRIN_GUIDANCE_TOO_FAR = 6,       /* From everything seen so far. */
  KAVRIN_GUIDANCE_TRACKING_LOST = 7, /* The frame did not show how the camera moved. */
  /* The negative side is above a horizontal sweep and left of a vertical one, in the frames' own axes. */
  KAVRIN_GUIDANCE_FAR_OFF_NEGATIVE_SIDE = 8,
  KAVRIN_GUIDANCE_FAR_OFF_POSITIVE_SIDE = 9,
  KAVRIN_GUIDANCE_OFF_NEGATIVE_SIDE = 10,
  KAVRIN_GUIDANCE_OFF_POSITIVE_SIDE = 11,
  KAVRIN_GUIDANCE_COMPLETE = 12, /* A sweep to both sides has filled the image. */
  /*
   * The frame's centre lies beyond the panorama's end, where no still is asked for, since none would be drawn: the
   * capture is done, unless the camera turns back.
   */
  KAVRIN_GUIDANCE_PAST_END = 13
};

typedef struct kavrin_WideShotParam {
  int32_t mode; /* Not read. */
  WideShotDirection direction;
  /*
   * Of the frames, the stills and both images: a 4:2:0 or 4:2:2 format such as "YVU420_SEMIPLANAR" (NV21),
   * "YUV444_YUV", "RGB888" or four-byte RGB in any order. initialize refuses any other, "BGR888" among them. A 4:2:0
   * format takes only even widths and heights, and a 4:2:2 format even widths, for all four.
   */
  const char* format;
  int32_t preview_width, preview_height; /* Of the preview frames. */
  /*
   * The stills show the frames' view: each side of a frame is a still's side divided by one factor, and then perhaps
   * rounded to an even number, so within 2 pixels of it. That holds when |preview_width x still_height - preview_height
   * x still_width| < 2 (still_width + still_height), as for frames of a camera's size / factor & ~1 with stills of that
   * size; 4:3 stills with 16:9 frames are refused.
   */
  int32_t still_width, still_height;
  double angle_of_view_degree; /* Diagonal; above 0 and below 180. */
  /*
   * Frame pixels per pixel of the preview image; 1 up to a frame's shorter side. calcImageSize leaves the preview image
   * at least 2 pixels across the sweep, so it takes up to half of the frame's side across it: the height for a sweep
   * left or right, the width up or down, and the longer side for KAVRIN_DIRECTION_ANY.
   */
  int32_t preview_shrink_ratio;
  /*
   * calcImageSize sets both sides of these two, even; the caller then points their planes at memory for that size in
   * the format, each plane's rows without padding. For NV21 that is width x height bytes of luma at plane[0] and
   * width x height / 2 of V and U pairs at plane[1], which may follow the luma or lie elsewhere; a planar 4:2:0 format
   * has width / 2 x height / 2 bytes at each of plane[1] and plane[2], 4:2:2 twice that chroma, and a packed format has
   * all at plane[0]. When KAVRIN_DIRECTION_ANY settles on up or down, both images turn on their side in the same planes
   * (getImageSize).
   */
  kavrin_ImageData preview_image;
  kavrin_ImageData dst_image; /* The panorama. */
  int32_t output_rotation;    /* 0, 90, 180 or 270: how far clockwise the frames are turned in both images. */
  int32_t draw_cur_image;     /* 1 draws the current frame over the preview. */
  /*
   * 0 to 10: stills are from 0.2 to 0.5 of a frame apart. 0 to 200: thousandths of a frame by which a still may lie off
   * the line, though setFarThreshold takes only 0 to 10. 4 and 100 are good, and give a still about every 24 degrees.
   */
  int32_t use_threshold;
  int32_t far_threshold;
} kavrin_WideShotParam;

/* A still's pixels are no longer read. This runs on the library's worker thread and must not call the library. */
typedef void (*kavrin_WideShotEraseCallback)(void* user);

/* Sizes and life cycle. */

KAVRIN_API const char* kavrin_WideShot_getVersion(void);
/* 0: a full circle is not offered. */
KAVRIN_API int32_t kavrin_WideShot_isEnablePanorama360(void);

/*
 * Sizes `preview_image` and `dst_image` for a panorama of so many degrees. The sizes that they come with are upper
 * bounds along the sweep. The buffer, of getBufferSizeForCalc bytes, is scratch space. KAVRIN_ERROR_ARGUMENT, also for
 * a sweep too short to give both images a pixel, changes nothing.
 *
 * No size goes beyond what a capture with the default projection can draw, which a larger angle gets. Take f, the
 * stills' focal length in pixels, as their diagonal over 2 tan(angle_of_view_degree / 2), and s, their side along the
 * sweep as the panorama shows them. A level panorama is then at most 2 pi f - s pixels long: a full turn less s / f
 * radians, which is more than the stills' view angle. The camera may turn until the frame's centre reaches the
 * panorama's end: from the first frame, the near half of whose still comes before it, a full turn less 1.5 s / f
 * radians, or, to both sides, half a turn less s / (2 f) each way. For 4:3 stills of 75 degrees, swept along their
 * longer side, s / f is 1.23 (70 degrees): 290 degrees of panorama, and a turn of 254 degrees, or of 145 each way. A
 * sweep that is upright in the images ends at the pole: the camera may turn a quarter turn up or down, in a panorama
 * s / 2 + pi f / 2 long, or pi f to both sides. Beyond the end, counted along the sweep also over the pole and round a
 * full turn, the guidance is KAVRIN_GUIDANCE_PAST_END.
 *
 * KAVRIN_DIRECTION_ANY is sized as the frames' horizontal, for either way round: each side at least the stills' longer
 * side (in the preview, the frames' over preview_shrink_ratio), and the side along the sweep, which stays along it when
 * the images turn on their side, as far as the farther way can draw. A sweep that settles on the other way then goes as
 * far as one given so, where the frames are wider than high; for narrower ones, size with KAVRIN_DIRECTION_VERTICAL as
 * well and take the longer. Where that way draws less, the rest stays black, outside both rectangles.
 *
 * initialize takes longer images too. One up to a full turn long, 2 pi f (for the preview image, the frames' f over
 * preview_shrink_ratio), is laid out around its middle, and a level sweep in it may go on further than above. A longer
 * one is laid out as the longest that this gives, from the sweep's start, and the rest of it stays black; to both
 * sides the first frame is its middle, whatever its length.
 */
KAVRIN_API LibraryStatus kavrin_WideShot_calcImageSize(kavrin_WideShotParam* param, void* buffer, uint32_t size,
                                                       double sweepDegrees);
KAVRIN_API uint32_t kavrin_WideShot_getBufferSizeForCalc(void);

/*
 * The work buffer's size in bytes; 0xFFFFFFFF for parameters out of range, or for a size above INT32_MAX. It allows for
 * the stills that fill the panorama and a few more. No still is asked for beyond the panorama's end. initialize takes
 * no less.
 */
KAVRIN_API uint32_t kavrin_WideShot_getBufferSize(const kavrin_WideShotParam* param);

/*
 * KAVRIN_ERROR_ARGUMENT for bad parameters, among them frames, stills or images that are empty or have more than
 * INT32_MAX bytes, frames too small to track, for which (preview_width / 2) x (preview_height / 2) is below 600
 * (58 x 44 is taken, 56 x 42 is not), odd sides that the format halves, and stills of another view than the frames'.
 * KAVRIN_ERROR_SYSTEM when the buffer is missing, not aligned as a pointer is or smaller than getBufferSize gives for
 * these parameters, or a thread cannot be started. After a failure there is nothing to finalize. It writes the whole
 * buffer once, and one byte of each page of the two images with the value that it holds, so that no frame waits while
 * the system supplies that memory.
 *
 * A buffer that holds a capture which no finalize has taken down gives KAVRIN_ERROR_STATE: that capture goes on as it
 * was, and the handle is left as it is. Finalize it first.
 */
KAVRIN_API LibraryStatus kavrin_WideShot_initialize(void** handle, void* buffer, int32_t size,
                                                    const kavrin_WideShotParam* param);

/* Ends a capture that is still running, and clears the handle. KAVRIN_ERROR_SYSTEM if the work buffer was damaged. */
KAVRIN_API LibraryStatus kavrin_WideShot_finalize(void** handle);

/* The capture. */

/*
 * KAVRIN_ERROR_STATE the second time, KAVRIN_ERROR_ARGUMENT for a bad direction or rotation, KAVRIN_ERROR_MEMORY or
 * KAVRIN_ERROR_SYSTEM. The images turn black once the direction is known, the panorama by the time that end returns.
 */
KAVRIN_API LibraryStatus kavrin_WideShot_start(void** handle);

/*
 * Tracks a frame, which is not needed afterwards, and updates the preview image. Pass a `state` of 0 to leave the
 * choice of stills to the library; a positive one asks for a still here and a negative one for none. `stillId` receives
 * the id of the still to take now, or -1, as always past the panorama's end; it is signed for that -1, while the ids
 * themselves count up from 0. `info` is not used.
 *
 * A frame that could not be processed shows in the guidance. KAVRIN_ERROR_ARGUMENT for a frame of another size,
 * KAVRIN_ERROR_STATE outside start and end.
 */
KAVRIN_API LibraryStatus kavrin_WideShot_attachPreview(void** handle, const kavrin_ImageData* frame, int32_t state,
                                                       int32_t* stillId, void* info, WideShotGuidance* guidance);

/*
 * Queues a still. Its pixels must stay as they are until `erase`, which may be null, has been called with `user`: once,
 * at the latest during end. The call waits while 128 stills are queued. `info` is not used. `id` is unsigned, as every
 * id that attachPreview asks for is; its -1 for none would come here as 0xFFFFFFFF, which is never asked for.
 *
 * A refused still stays the caller's, and `erase` is not called: KAVRIN_ERROR_GENERAL for an id that was not asked for
 * or came before, KAVRIN_ERROR_ARGUMENT for another size, KAVRIN_ERROR_MEMORY, and KAVRIN_ERROR_STATE outside start and
 * end or when the queue has filled up while the direction is open.
 */
KAVRIN_API LibraryStatus kavrin_WideShot_attachStillImage(void** handle, const kavrin_ImageData* still, uint32_t id,
                                                          const void* info, kavrin_WideShotEraseCallback erase,
                                                          void* user);

/*
 * Waits until the queued stills are in the panorama. A direction that is still open becomes KAVRIN_DIRECTION_UP.
 * A failure, most likely KAVRIN_ERROR_MEMORY, means that a still is missing from the panorama or was not fully
 * corrected. A second call gives the same status, and a call before start KAVRIN_ERROR_STATE.
 */
KAVRIN_API LibraryStatus kavrin_WideShot_end(void** handle);

/* Queries, allowed at any time. */

KAVRIN_API LibraryStatus kavrin_WideShot_getCurrentDirection(void** handle, WideShotDirection* direction);
/* As given, except that KAVRIN_DIRECTION_ANY exchanges both images' sides when it settles on up or down. */
KAVRIN_API LibraryStatus kavrin_WideShot_getImageSize(void** handle, int32_t* previewWidth, int32_t* previewHeight,
                                                      int32_t* dstWidth, int32_t* dstHeight);

/* The last frame's centre, and where to move it for the next still, in the preview image's pixels. */
KAVRIN_API LibraryStatus kavrin_WideShot_getGuidancePos(void** handle, int32_t* x, int32_t* y, int32_t* targetX,
                                                        int32_t* targetY);
/* The same with one target, or two in a sweep to both sides, as pairs of x and y. */
KAVRIN_API LibraryStatus kavrin_WideShot_getGuidancePos2(void** handle, int32_t* x, int32_t* y, int32_t* count,
                                                         int32_t targets[4]);

/*
 * The bounding rectangle holds all that is drawn, and a clipping rectangle is the largest without a gap. They are zeros
 * while the direction is open or nothing is drawn. The panorama's are final after end.
 */
KAVRIN_API LibraryStatus kavrin_WideShot_getBoundingRect(void** handle, RectInt32* rect);
KAVRIN_API LibraryStatus kavrin_WideShot_getClippingRect(void** handle, RectInt32* rect);
KAVRIN_API LibraryStatus kavrin_WideShot_getPreviewClippingRect(void** handle, RectInt32* rect);

/*
 * Whole JPEG segments, marker included, for the panorama cropped to `crop`. `*size` is the room on entry and the length
 * on return; too little gives KAVRIN_ERROR_ARGUMENT and writes nothing.
 */
/* APP9, 47 bytes: the capture's geometry. */
KAVRIN_API LibraryStatus kavrin_WideShot_getPostviewData(void** handle, void* buffer, int32_t* size,
                                                         const RectInt32* crop);
/*
 * APP1, about 1,000 bytes: the XMP by which galleries know a panorama. The dates are UTF-8 texts, and one that is null
 * or empty is left out. Escaped, they may take up to six times their length or more; dates too long for any segment
 * (65,535 bytes with the marker and length) give KAVRIN_ERROR_ARGUMENT too. It can also give KAVRIN_ERROR_MEMORY.
 */
KAVRIN_API LibraryStatus kavrin_WideShot_getGalleryData(void** handle, void* buffer, int32_t* size,
                                                        const RectInt32* crop, const char* firstDate,
                                                        const char* lastDate);

/* Settings. A value out of range gives KAVRIN_ERROR_ARGUMENT and changes nothing. */

/*
 * These four belong before start. The first two replace the parameters' values, and both take 0 to 10, though the
 * parameters' far_threshold takes up to 200.
 */
KAVRIN_API LibraryStatus kavrin_WideShot_setUseThreshold(void** handle, uint32_t threshold);
KAVRIN_API LibraryStatus kavrin_WideShot_setFarThreshold(void** handle, uint32_t threshold);
KAVRIN_API LibraryStatus kavrin_WideShot_setProjectionType(void** handle, WideShotProjection projection);
/* 0 (the default) to 32768: a frame with no more texture than this takes its motion from the sensor. */
KAVRIN_API LibraryStatus kavrin_WideShot_setUseSensorThreshold(void** handle, uint32_t threshold);
KAVRIN_API LibraryStatus kavrin_WideShot_getUseSensorThreshold(void** handle, uint32_t* threshold);

/*
 * Speeds from 0 to 32768 (the default), which is the frames' side along the sweep in four frames: their width for a
 * level sweep, their height for an upright one, and the shorter of the two while KAVRIN_DIRECTION_ANY is open. No still
 * is asked for above the first, and the guidance warns above the second.
 */
KAVRIN_API LibraryStatus kavrin_WideShot_setMotionlessThreshold(void** handle, uint32_t threshold);
KAVRIN_API LibraryStatus kavrin_WideShot_setTooFastThreshold(void** handle, uint32_t threshold);

/* Lets the motion sensors stand in where the frames fail. It is on at first. The index must be 0. */
KAVRIN_API LibraryStatus kavrin_WideShot_setUseSensorAssist(void** handle, int32_t index, int32_t on);
KAVRIN_API LibraryStatus kavrin_WideShot_getUseSensorAssist(void** handle, int32_t index, int32_t* on);
/*
 * The camera's orientation at the next frame: the row-major rotation from the camera (x right, y down, z forward) to
 * the world. Sensor 0 is preferred to sensor 1. It is ignored while sensor assistance is off; otherwise a matrix that
 * is no rotation gives KAVRIN_ERROR_ARGUMENT and changes nothing: a reflection, or one that is not orthonormal, whose
 * product with its transpose has an entry more than 0.001 from the identity's. A sensor's matrix, orthonormal to the
 * rounding of its floats (some 1e-7), passes by far; a scale of 1.001 does not.
 */
KAVRIN_API LibraryStatus kavrin_WideShot_setAngleMatrix(void** handle, const double matrix[9], int32_t index);

/* 1 (the default) evens out brightness and colour between the stills; 0 does not. */
KAVRIN_API LibraryStatus kavrin_WideShot_setBrightnessCorrection(void** handle, uint32_t on);
KAVRIN_API LibraryStatus kavrin_WideShot_getBrightnessCorrection(void** handle, uint32_t* on);

/* Up to 20 faces in the next still, in its pixels. Seams keep off them, and off those that the library finds. */
KAVRIN_API LibraryStatus kavrin_WideShot_setFaceRect(void** handle, int32_t count, const RectInt32* rects);

#ifdef __cplusplus
}
#endif

#endif
