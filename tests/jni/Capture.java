import static com.norvik.camera2.lib.WideCapture.*;

import android.graphics.Bitmap;
import com.norvik.camera2.lib.WideCapture.Param;
import java.io.IOException;
import java.nio.ByteBuffer;

/** A started capture with the test camera. */
final class Capture implements AutoCloseable {
  static final int SWEEP_DEGREES = 54;
  static final byte[] FRAME = Camera.shoot(0, false);
  private static final ByteBuffer INFO = ByteBuffer.allocateDirect(INFO_SIZE);

  /** One of the ways to hand in a still. */
  interface Road {
    int attach(long handle, byte[] frame, int id) throws IOException;
  }

  static final Road JPEG = (h, frame, id) -> nativeAttachStillImage(h, Camera.jpegOf(frame), id, new byte[INFO_SIZE]);
  static final Road BUFFER =
      (h, frame, id) -> nativeAttachStillImageExt(h, Check.direct(Camera.jpegOf(frame)), id, INFO);
  static final Road RAW = (h, frame, id) -> nativeAttachStillImageRaw(h, Check.direct(frame), id, INFO);

  final long handle = createNativeObject();
  final Param param;
  Bitmap bitmap;
  int stills;

  static Param param(int direction) {
    Param param = new Param();
    param.direction = direction;
    param.preview_width = param.still_width = Camera.WIDTH;
    param.preview_height = param.still_height = Camera.HEIGHT;
    param.angle_of_view_degree = Camera.ANGLE_OF_VIEW;
    Check.ok(nativeCalcImageSize(param, 120));
    return param;
  }

  Capture() {
    this(param(DIRECTION_RIGHT));
  }

  Capture(Param param) {
    this.param = param;
    Check.ok(nativeInitialize(handle, param, new int[1]));
    Check.ok(nativeStart(handle));
  }

  /** Ended after one still. */
  static Capture ofOneStill() throws IOException {
    return ofOneStill(FORMAT_NV21);
  }

  static Capture ofOneStill(String format) throws IOException {
    Param param = param(DIRECTION_RIGHT);
    param.format = format;
    Capture capture = new Capture(param);
    byte[] frame = Camera.inFormat(FRAME, format);
    Check.ok(RAW.attach(capture.handle, frame, capture.preview(frame, 0)));
    Check.ok(nativeEnd(capture.handle));
    return capture;
  }

  /** Returns the id of the still to take, or -1. */
  int preview(byte[] frame, int state) {
    int[] id = {-2}, guidance = {-2};
    Check.ok(nativeAttachPreview(handle, frame, state, id, new byte[INFO_SIZE], guidance, bitmap));
    Check.equal(guidance[0], GUIDANCE_NONE);
    return id[0];
  }

  /** To the end, with a still at the last frame. */
  void sweep(Road road, boolean vertical) throws IOException {
    for (int degrees = 0; degrees <= SWEEP_DEGREES; degrees += 3) {
      byte[] frame = Camera.shoot(degrees, vertical);
      int id = preview(frame, degrees == SWEEP_DEGREES ? 1 : 0);
      if (id >= 0) {
        Check.equal(id, stills++);
        Check.ok(road.attach(handle, frame, id));
      }
    }
    Check.ok(nativeEnd(handle));
  }

  int[] clippingRect() {
    int[] rect = new int[4];
    Check.ok(nativeGetClippingRect(handle, rect));
    return rect;
  }

  /** What the listener receives. */
  Check.Picture crop(int[] rect, boolean mirror) {
    Check.Picture[] received = {null};
    setListener((pixels, width, height, flag) -> received[0] = flag ? new Check.Picture(pixels, width, height) : null);
    Check.ok(nativeFinishShooting(handle, rect[0], rect[1], rect[2], rect[3], 0, mirror, true, true));
    setListener(null);
    Check.equal(received[0].pixels().length, Camera.bytesOf(param.format, received[0].width(), received[0].height()));
    return received[0];
  }

  int save(String path, int fd, int[] rect) {
    return nativeSaveOutputJpeg(handle, path, fd, rect[0], rect[1], rect[2], rect[3], 1, null, null, false, false);
  }

  @Override
  public void close() {
    Check.ok(nativeFinish(handle));
    deleteNativeObject(handle);
  }
}
