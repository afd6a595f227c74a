package com.norvik.camera2.lib;

import android.graphics.Bitmap;
import java.nio.ByteBuffer;

/**
 * Sweep panoramas for a camera application. The calls in brackets are optional.
 *
 * <pre>
 * createNativeObject, nativeCalcImageSize, nativeInitialize, [settings], nativeStart,
 * for each preview frame: [nativeSetAngleMatrix], nativeAttachPreview, [nativeGetGuidancePos],
 * for each still that it asks for, then or later: [nativeSetFaceRect], nativeAttachStillImage,
 * nativeEnd, nativeGetImageSize, nativeGetClippingRect, [nativeSetJpegForCopyingExif], nativeSaveOutputJpeg,
 * nativeFinish, deleteNativeObject.
 * </pre>
 *
 * <p>One thread at a time may use a handle. An int result is a status: {@link #OK}, or a negative number in which the
 * bits of several failures may be combined. A handle that is 0, deleted, not from createNativeObject or not initialised
 * gives {@link #ERROR_GENERAL}. An argument that is null, too short or out of range gives {@link #ERROR_ARGUMENT}. A
 * ByteBuffer must be direct, and all of it is used, whatever its position and limit. No array or buffer is needed once
 * the call has returned.
 *
 * <p>The native code finds this class, its callback, its listener and the fields of {@link Param} and {@link Face} by
 * name, so a code shrinker must keep them.
 */
public final class WideCapture {
  public static final int OK = 0;
  public static final int ERROR_GENERAL = 0x80000000;
  public static final int ERROR_ARGUMENT = 0x80000001;
  /** The call is out of order. */
  public static final int ERROR_STATE = 0x80000002;
  public static final int ERROR_MEMORY = 0x80000004;
  /** A file could not be opened or written, or is no JPEG that the codec reads. */
  public static final int ERROR_DATA = 0x80000008;
  public static final int ERROR_UNSUPPORTED = 0x80000010;
  public static final int ERROR_SYSTEM = 0xC0000000;

  // Which way the camera turns, in the frames' own axes. HORIZONTAL, VERTICAL and ANY are settled by the first clear
  // move. The two with AND go from the middle to both sides.
  public static final int DIRECTION_HORIZONTAL = 0;
  public static final int DIRECTION_VERTICAL = 1;
  public static final int DIRECTION_LEFT = 2;
  public static final int DIRECTION_RIGHT = 3;
  public static final int DIRECTION_UP = 4;
  public static final int DIRECTION_DOWN = 5;
  public static final int DIRECTION_LEFT_AND_RIGHT = 6;
  public static final int DIRECTION_UP_AND_DOWN = 7;
  public static final int DIRECTION_ANY = 8;

  // What to tell the user. The negative side is above a horizontal sweep, or left of a vertical one.
  public static final int GUIDANCE_NONE = 0;
  public static final int GUIDANCE_OUT_OF_MEMORY = 1;
  public static final int GUIDANCE_FRAME_FAILED = 3;
  public static final int GUIDANCE_HOLD_STILL = 4;
  public static final int GUIDANCE_TOO_FAST = 5;
  public static final int GUIDANCE_TOO_FAR = 6;
  public static final int GUIDANCE_TRACKING_LOST = 7;
  public static final int GUIDANCE_FAR_OFF_NEGATIVE_SIDE = 8;
  public static final int GUIDANCE_FAR_OFF_POSITIVE_SIDE = 9;
  public static final int GUIDANCE_OFF_NEGATIVE_SIDE = 10;
  public static final int GUIDANCE_OFF_POSITIVE_SIDE = 11;
  /** A sweep to both sides has filled the image. */
  public static final int GUIDANCE_COMPLETE = 12;
  /**
   * The frame's centre lies beyond the panorama's end, where no still is asked for, since none would be drawn: the
   * capture is done, unless the camera turns back. It hides every other code.
   */
  public static final int GUIDANCE_PAST_END = 13;

  /** The camera's usual format: the luma plane, and then V and U in pairs. */
  public static final String FORMAT_NV21 = "YVU420_SEMIPLANAR";

  /** The least length of an {@code info} argument, which has no meaning to the library. */
  public static final int INFO_SIZE = 256;

  /**
   * The parameters of a capture. In a 4:2:0 format every side of the frames, the stills and both images must be even,
   * and in a 4:2:2 format such as "YUV422_YUYV" every width: nativeInitialize gives ERROR_ARGUMENT for an odd one.
   */
  public static final class Param {
    /** Not used by the library. */
    public int mode;
    public int direction = DIRECTION_HORIZONTAL;
    /**
     * Of the frames, raw stills and the panorama. "YUV420_SEMIPLANAR" also works throughout, except that the preview
     * bitmap takes it for NV21. "YUV422_YUYV", "YUV444_YUV" and "RGB888" work too, but draw no live preview. A name
     * that holds U+0000 gives ERROR_ARGUMENT, here and in the other methods that take one.
     */
    public String format = FORMAT_NV21;
    /** Frames too small to track, for which (preview_width / 2) * (preview_height / 2) is below 600, are refused. */
    public int preview_width, preview_height;
    /**
     * The stills show the preview frames' view: each side of a frame is a still's side divided by one factor, and then
     * perhaps rounded to an even number, so within 2 pixels of it. nativeInitialize gives ERROR_ARGUMENT for stills of
     * another aspect, such as 4:3 stills with 16:9 frames.
     */
    public int still_width, still_height;
    /** The camera's, along the diagonal. */
    public double angle_of_view_degree;
    /**
     * Frame pixels per pixel of the live preview, from 1 to a frame's shorter side. nativeCalcImageSize leaves the live
     * preview at least 2 pixels across the sweep, so it takes up to half the frame's side across it: the height for a
     * sweep left or right, the width up or down, and the longer side for DIRECTION_ANY.
     */
    public int preview_shrink_ratio = 4;
    /** The sizes of the live preview and the panorama: upper bounds, until nativeCalcImageSize has set them. */
    public int preview_img_width = 65534, preview_img_height = 65534, dst_img_width = 65534, dst_img_height = 65534;
    /** 0, 90, 180 or 270: how far clockwise the frames are turned in both images. */
    public int output_rotation;
    /** 1 draws the current frame over the live preview. */
    public int draw_cur_image = 1;
    /** 0 to 10: stills are from 0.2 to 0.5 of a frame apart. */
    public int use_threshold = 4;
    /** 0 to 200: thousandths of a frame by which a still may lie off the sweep's line. */
    public int far_threshold = 100;
  }

  /** A rectangle in a still's pixels. Any object with these four fields will do, such as Android's Rect. */
  public static final class Face {
    public int left, top, right, bottom;

    public Face(int left, int top, int right, int bottom) {
      this.left = left;
      this.top = top;
      this.right = right;
      this.bottom = bottom;
    }
  }

  /**
   * Receives a copy of the cropped panorama from nativeSaveOutputJpeg and nativeFinishShooting. Without one, none is
   * made.
   */
  public interface Listener {
    /**
     * Runs on the thread of that call and before it returns, and must not use the handle. An exception ends the call,
     * with nothing saved, and so does finishing, initialising or deleting the handle, which gives ERROR_STATE. The
     * pixels are in the capture's format, without padding.
     */
    void onPanorama(byte[] pixels, int width, int height, boolean flag);
  }

  private static volatile Listener listener;

  static {
    System.loadLibrary("widecapture");
  }

  private WideCapture() {}

  /** There is one listener for all captures; null is none. */
  public static void setListener(Listener newListener) {
    listener = newListener;
  }

  private static void callbackStitchImageFromNative(
      byte[] pixels, int width, int height, int stride, int rows, boolean flag) {
    Listener current = listener;
    if (current != null) {
      current.onPanorama(pixels, width, height, flag);
    }
  }

  // Life cycle.

  public static native String nativeGetVersion();

  /** A new handle, or 0 when there is no memory. */
  public static native long createNativeObject();

  /**
   * Also finishes a capture that the handle still has. The handle must not be used again: calls with it are refused
   * until createNativeObject happens to give out the same number. Any other handle is left alone.
   */
  public static native void deleteNativeObject(long handle);

  /**
   * Sets the four image sizes of a {@link Param} for a sweep of so many degrees. A sweep too short to give both images
   * a pixel gives ERROR_ARGUMENT and leaves them. DIRECTION_ANY is sized as the frames' horizontal, but for either way
   * round: each side at least a still's longer side, and along the sweep as far as the farther way can draw, which in
   * frames wider than high is as far as a sweep given upright gets too. Where the way that it settles on draws less,
   * the rest stays black, outside the clipping rectangle.
   */
  public static native int nativeCalcImageSize(Object param, double sweepDegrees);

  /**
   * Builds a capture for a {@link Param}, in place of any that the handle has. {@code bufferSize[0]} receives the bytes
   * of working memory, which come on top of the two images.
   */
  public static native int nativeInitialize(long handle, Object param, int[] bufferSize);

  /** Ends the capture if it still runs, and frees its memory. The handle can then be initialised again. */
  public static native int nativeFinish(long handle);

  // The sweep.

  public static native int nativeStart(long handle);

  /**
   * Tracks a preview frame and draws the live preview.
   *
   * @param frame exactly one frame of the Param's preview size in its format; an array of any other length gives
   *     ERROR_ARGUMENT, and the frame is not tracked
   * @param state 0 leaves the choice of stills to the library; above 0 asks for a still here, and below 0 for none
   * @param stillId receives the id of the still to take now, or -1
   * @param info is cleared
   * @param guidance receives a GUIDANCE_ code
   * @param bitmap ARGB_8888, of the live preview's size or that divided by a whole number; null draws nothing. Another
   *     config gives ERROR_UNSUPPORTED, and the frame is not tracked
   */
  public static native int nativeAttachPreview(
      long handle, byte[] frame, int state, int[] stillId, byte[] info, int[] guidance, Bitmap bitmap);

  /**
   * Decodes a still and queues it for stitching. An id that was not asked for, or came before, gives ERROR_GENERAL
   * whatever the JPEG. A JPEG of another size than the Param's still gives ERROR_ARGUMENT and is not taken, so that the
   * id can be used again; it is neither scaled nor cut. A JPEG that cannot be decoded gives its status but still takes
   * its place in the panorama, in grey.
   */
  public static native int nativeAttachStillImage(long handle, byte[] jpeg, int stillId, byte[] info);

  /** The same from buffers. */
  public static native int nativeAttachStillImageExt(long handle, ByteBuffer jpeg, int stillId, ByteBuffer info);

  /** The same for a still's pixels in the capture's format. */
  public static native int nativeAttachStillImageRaw(long handle, ByteBuffer pixels, int stillId, ByteBuffer info);

  /**
   * Waits until the stills are in the panorama. After a failure, one may be missing or not fully corrected. Before
   * nativeStart it gives ERROR_STATE.
   */
  public static native int nativeEnd(long handle);

  // Queries.

  public static native int nativeGetCurrentDirection(long handle, int[] direction);

  /**
   * Fills seven elements, in the live preview's pixels: the x and y of the last frame's centre, the number of targets
   * (2 in a sweep to both sides, else 1), and the x and y of each. A target is where the next still is due. End the
   * sweep when the centre leaves the live preview: stills from further on only use up the working memory.
   */
  public static native int nativeGetGuidancePos(long handle, int[] positions);

  /**
   * The width and height of the live preview and of the panorama. Both turn on their side when DIRECTION_ANY settles on
   * up or down. Call this when that happens: the bitmap and the crop follow the new shape only from then on.
   */
  public static native int nativeGetImageSize(long handle, int[] preview, int[] panorama);

  /**
   * The left, top, right and bottom of all that is drawn in the panorama: zeros while the direction is open or nothing
   * is drawn, so that there is no crop.
   */
  public static native int nativeGetBoundingRect(long handle, int[] rect);

  /** The same for the largest rectangle without a gap, also zeros while there is none. */
  public static native int nativeGetClippingRect(long handle, int[] rect);

  // These four succeed and leave their array as it is.
  public static native int nativeGetMotionlessThreshold(long handle, int[] unchanged);
  public static native int nativeGetUseThreshold(long handle, int[] unchanged);
  public static native int nativeGetUsedHeapSize(long handle, int[] unchanged);
  public static native int nativeGetUseSensorAssist(long handle, int index, int[] unchanged);

  // Settings.

  /** No still is asked for above this speed: 0 to 32768 (the default), which is a frame's length in four frames. */
  public static native int nativeSetMotionlessThreshold(long handle, int threshold);

  /** Replaces {@link Param#use_threshold}, before nativeStart. */
  public static native int nativeSetUseThreshold(long handle, int threshold);

  /** Before nativeStart; 0 (the default) to 32768. A frame with no more texture takes its motion from the sensor. */
  public static native int nativeSetUseSensorThreshold(long handle, int threshold);

  /** 1 lets the motion sensors stand in where the frames fail. The index must be 0. */
  public static native int nativeSetUseSensorAssist(long handle, int index, int on);

  /**
   * The orientation at the next frame, from sensor 0 or 1: the nine elements, row by row, of the rotation from the
   * camera (x right, y down, z forward) to the world. While sensor assistance is on, a reflection, or a matrix whose
   * product with its transpose has an entry more than 0.001 from the identity's, gives ERROR_ARGUMENT and changes
   * nothing.
   */
  public static native int nativeSetAngleMatrix(long handle, double[] matrix, int index);

  /** 1 (the default) evens out brightness and colour between the stills; 0 does not. */
  public static native int setBrightnessCorrection(long handle, int on);

  /** Up to 20 {@link Face}s in the next still. Seams keep off them as they do off those that the library finds. */
  public static native int nativeSetFaceRect(long handle, int count, Object[] faces);

  // The result.

  /**
   * Keeps a photograph's EXIF tags, but for its orientation, its maker note and offsets into its own file, for
   * nativeSaveOutputJpeg.
   */
  public static native int nativeSetJpegForCopyingExif(long handle, ByteBuffer jpeg);

  /**
   * Crops the panorama, calls the {@link Listener} and saves the crop as a JPEG with a thumbnail. The crop's corner and
   * size are rounded down to even, and it is cut to the panorama. Before nativeEnd it gives ERROR_STATE.
   *
   * <p>A path that is a file, or none yet, gets the whole JPEG or keeps what it had: the file is written beside it and
   * renamed over it once it is complete on the device, with the old file's owner, group, rights and extended
   * attributes. Where the folder refuses the rename (a file mounted over the path, another user's in a folder with the
   * sticky bit) or takes no new file, the finished JPEG goes over the file instead: a full disk leaves it as it was,
   * but a failing device or the end of the process meanwhile can tear it, and the JPEG is then kept beside it as
   * NAME.new where the folder takes one. A save that fails, for any reason, leaves the panorama as it was, so the same
   * call can be made again. A save that succeeds has the new file at the path; where the folder cannot be flushed
   * after the rename (one that the app may not read, a failing device), it still succeeds, and only a loss of power
   * before the device has the name may bring the old file back. A path or date that holds U+0000 gives
   * ERROR_ARGUMENT, and nothing is written.
   *
   * @param fd is written in place of a null path, from where it stands, and a regular file is cut at the JPEG's end,
   *     so a "w" descriptor that did not empty its file holds the JPEG alone. One opened for appending ("wa") to a file
   *     that holds data gives ERROR_DATA with nothing written. It is then closed, also after a failure, unless the
   *     handle is 0
   * @param orientation the EXIF tag, 1 to 8; 1 is upright. Any other gives ERROR_ARGUMENT before the listener is called
   *     and anything is written
   * @param firstDate for the XMP, as is lastDate; null or empty leaves it out. A date is in the form of ISO 8601 that
   *     XMP takes: 2014, 2014-03, 2014-03-25, or a day, T and a time of 17:14, 17:14:14 or 17:14:14.5 (with any number
   *     of digits), followed by nothing for the local time, Z for UTC, or a zone such as +01:00 or -05:30; as Java's
   *     ISO_LOCAL_DATE_TIME, ISO_OFFSET_DATE_TIME and Instant.toString write them for the years 0 to 9999. Any other
   *     text, and dates that the segment cannot hold, some 64,000 characters between them, give ERROR_ARGUMENT before
   *     the listener is called and anything is written. Without panoramaMetadata the dates are not read
   * @param mirror turns the crop left to right in the panorama itself, so a second save turns it back
   * @param panoramaMetadata adds the XMP by which galleries know a panorama, and the postview segment
   */
  public static native int nativeSaveOutputJpeg(long handle, String path, int fd, int left, int top, int right,
      int bottom, int orientation, String firstDate, String lastDate, boolean mirror, boolean panoramaMetadata);

  /**
   * Crops and mirrors in the same way, also only after nativeEnd, without saving, and calls the listener with
   * {@code flag} if asked to.
   */
  public static native int nativeFinishShooting(long handle, int left, int top, int right, int bottom, int unused,
      boolean mirror, boolean callback, boolean flag);

  // Other JPEGs, in any format that Param names, and buffers.

  /** The path, fd and orientation are as for nativeSaveOutputJpeg. */
  public static native int nativeSaveJpeg(
      String path, int fd, byte[] pixels, String format, int width, int height, int orientation);

  /** The picture is centred in the image and not scaled. Pixels that it does not reach stay as they are. */
  public static native int nativeDecodeJpeg(String path, byte[] pixels, String format, int width, int height);

  /** A direct buffer outside Java's heap that lasts until freeBuffer, or null when there is no memory. */
  public static native ByteBuffer allocateBuffer(int size);

  /** Only for a buffer from allocateBuffer, and only once. Any other, such as a slice of one, gives ERROR_ARGUMENT. */
  public static native int freeBuffer(ByteBuffer buffer);

  /** 0 for a buffer that is not direct. */
  public static native long getAddress(ByteBuffer buffer);
}
