import static com.norvik.camera2.lib.WideCapture.*;

import android.graphics.Bitmap;
import com.norvik.camera2.lib.WideCapture.Face;
import com.norvik.camera2.lib.WideCapture.Param;
import java.nio.ByteBuffer;
import java.util.Arrays;
import java.util.List;

/** Whole sweeps, from the parameters to the panorama's pixels. */
final class CaptureTest {
  public static void everyKindOfStillGivesTheScene() throws Exception {
    for (Capture.Road road : List.of(Capture.JPEG, Capture.BUFFER, Capture.RAW)) {
      try (Capture capture = new Capture()) {
        Check.ok(nativeSetFaceRect(capture.handle, 1, new Face[] {new Face(200, 80, 260, 140)}));
        capture.sweep(road, false);
        int[] clip = capture.clippingRect(), bounds = new int[4];
        Check.ok(nativeGetBoundingRect(capture.handle, bounds));
        Check.that(bounds[1] < clip[1] && bounds[3] > clip[3], Arrays.toString(bounds));
        double length = Camera.FOCAL_LENGTH
            * (Math.toRadians(Capture.SWEEP_DEGREES) + 2 * Math.atan(Camera.WIDTH / 2 / Camera.FOCAL_LENGTH));
        // The clipping rectangle is made of the canvas's whole cells.
        Check.that(Math.abs(length - 32 - (clip[2] - clip[0])) <= 32, Arrays.toString(clip));

        Check.Picture panorama = capture.crop(new int[] {16, 100, 600, 140}, false);
        double distance = distanceToScene(panorama, 16 - Camera.WIDTH / 2, 100 - Camera.HEIGHT / 2);
        Check.that(distance < 8, distance);
        Check.that(Math.abs(panorama.at(300, 50) - (Camera.V & 0xFF)) < 3, "V comes first");
      }
    }
  }

  private static double distanceToScene(Check.Picture panorama, int left, int top) {
    byte[] scene = new byte[panorama.width() * panorama.height()];
    for (int i = 0; i < scene.length; i++) {
      scene[i] = (byte) Camera.scene(left + i % panorama.width() + 0.5, top + i / panorama.width() + 0.5);
    }
    return panorama.distanceTo(new Check.Picture(scene, panorama.width(), panorama.height()));
  }

  public static void aSweepThatTurnsOutVerticalTurnsBothImages() throws Exception {
    try (Capture capture = new Capture(Capture.param(DIRECTION_ANY))) {
      capture.sweep(Capture.RAW, true);
      int[] direction = new int[1], preview = new int[2], panorama = new int[2];
      Check.ok(nativeGetCurrentDirection(capture.handle, direction));
      Check.equal(direction[0], DIRECTION_DOWN);
      Check.ok(nativeGetImageSize(capture.handle, preview, panorama));
      Param param = capture.param;
      Check.equal(preview, new int[] {param.preview_img_height, param.preview_img_width});
      Check.equal(panorama, new int[] {param.dst_img_height, param.dst_img_width});
      Check.Picture all = capture.crop(new int[] {0, 0, 9999, 9999}, false);
      Check.equal(new int[] {all.width(), all.height()}, panorama);
    }
  }

  public static void theBitmapShowsTheLivePreview() {
    for (int direction : new int[] {DIRECTION_RIGHT, DIRECTION_HORIZONTAL}) {
      try (Capture capture = new Capture(Capture.param(direction))) {
        Param param = capture.param;
        capture.bitmap =
            Bitmap.createBitmap(param.preview_img_width, param.preview_img_height, Bitmap.Config.ARGB_8888);
        capture.preview(Capture.FRAME, 0);
        int left = pixelsOf(capture.bitmap).getInt(50 * capture.bitmap.getRowBytes() + 4 * 40);
        int right = pixelsOf(capture.bitmap).getInt(50 * capture.bitmap.getRowBytes() + 4 * 150);
        boolean isOpaqueAndReddish = (left & 0xFF) == 0xFF && left >>> 24 > (left >> 8 & 0xFF) + 50;
        Check.that(direction == DIRECTION_RIGHT ? isOpaqueAndReddish : left == right, Integer.toHexString(left));
        Check.equal(right, 0x40);

        // Refused before the frame is tracked, which would have taken the next still.
        Bitmap undrawable = Bitmap.createBitmap(16, 16, Bitmap.Config.RGB_565);
        int[] id = {-2}, guidance = {-2};
        Check.status(
            nativeAttachPreview(capture.handle, Capture.FRAME, 1, id, new byte[INFO_SIZE], guidance, undrawable),
            ERROR_UNSUPPORTED);
        Check.equal(pixelsOf(undrawable).array(), new byte[16 * undrawable.getRowBytes()]);
        Check.equal(capture.preview(Capture.FRAME, 1), 1);
      }
    }
  }

  private static ByteBuffer pixelsOf(Bitmap bitmap) {
    ByteBuffer pixels = ByteBuffer.allocate(bitmap.getRowBytes() * bitmap.getHeight());
    bitmap.copyPixelsToBuffer(pixels);
    return pixels;
  }

  public static void onlyASweepToBothSidesHasASecondTarget() {
    for (int targets = 1; targets <= 2; targets++) {
      try (Capture capture = new Capture(Capture.param(targets == 1 ? DIRECTION_RIGHT : DIRECTION_LEFT_AND_RIGHT))) {
        capture.preview(Capture.FRAME, 0);
        int[] at = {-9, -9, -9, -9, -9, -9, -9};
        Check.ok(nativeGetGuidancePos(capture.handle, at));
        boolean isRight = targets == 1 ? at[3] > at[0] && at[5] == -9 && at[6] == -9 : at[3] < at[0] && at[5] > at[0];
        Check.that(at[2] == targets && isRight, Arrays.toString(at));
      }
    }
  }

  public static void aStillThatCannotBeDecodedIsGreyButOneThatIsRefusedSaysSo() {
    try (Capture capture = new Capture()) {
      int id = capture.preview(Capture.FRAME, 0);
      byte[] broken = new byte[100], info = new byte[INFO_SIZE];
      Check.status(nativeAttachStillImage(capture.handle, broken, id + 1, info), ERROR_GENERAL);
      Check.status(nativeAttachStillImage(capture.handle, broken, id, info), ERROR_DATA);
      Check.status(nativeAttachStillImage(capture.handle, broken, id, info), ERROR_GENERAL);
      Check.ok(nativeEnd(capture.handle));
      for (byte value : capture.crop(new int[] {40, 40, 280, 200}, false).pixels()) {
        Check.that(Math.abs((value & 0xFF) - 128) <= 2, value);
      }
    }
  }

  /** A JPEG of another size is refused before it takes the still's place, so the right one can follow. */
  public static void aStillJpegOfAnotherSizeIsRefused() throws Exception {
    try (Capture capture = new Capture()) {
      long h = capture.handle;
      int id = capture.preview(Capture.FRAME, 0);
      byte[] info = new byte[INFO_SIZE];
      int[][] sizes = {{Camera.WIDTH * 2, Camera.HEIGHT * 2}, {Camera.HEIGHT, Camera.WIDTH},
          {Camera.WIDTH - 16, Camera.HEIGHT}, {Camera.WIDTH, Camera.HEIGHT + 2}};
      for (int[] size : sizes) {
        String path = Check.temporary("other.jpg");
        byte[] pixels = Arrays.copyOf(Capture.FRAME, Camera.bytesOf(FORMAT_NV21, size[0], size[1]));
        Check.ok(nativeSaveJpeg(path, -1, pixels, FORMAT_NV21, size[0], size[1], 1));
        byte[] other = Check.read(path);
        Check.status(nativeAttachStillImage(h, other, id + 1, info), ERROR_GENERAL);
        Check.status(nativeAttachStillImage(h, other, id, info), ERROR_ARGUMENT);
        Check.status(nativeAttachStillImageExt(h, Check.direct(other), id, Check.direct(info)), ERROR_ARGUMENT);
      }
      Check.ok(Capture.JPEG.attach(h, Capture.FRAME, id));
      Check.ok(nativeEnd(h));
      double distance = distanceToScene(
          capture.crop(new int[] {40, 40, 280, 200}, false), 40 - Camera.WIDTH / 2, 40 - Camera.HEIGHT / 2);
      Check.that(distance < 8, distance);
    }
  }

  public static void otherFormatsAreStitchedButDrawNoPreview() throws Exception {
    for (String format : List.of("YUV422_YUYV", "YUV444_YUV", "RGB888")) {
      Param param = Capture.param(DIRECTION_RIGHT);
      param.format = format;
      try (Capture capture = new Capture(param)) {
        byte[] frame = Arrays.copyOf(Capture.FRAME, Camera.bytesOf(format, Camera.WIDTH, Camera.HEIGHT));
        capture.bitmap = Bitmap.createBitmap(16, 16, Bitmap.Config.ARGB_8888);
        Check.status(Capture.RAW.attach(capture.handle, Capture.FRAME, 0), ERROR_ARGUMENT);
        Check.ok(Capture.RAW.attach(capture.handle, frame, capture.preview(frame, 0)));
        Check.ok(nativeEnd(capture.handle));
        Check.equal(pixelsOf(capture.bitmap).getInt(0), 0);
      }
    }
  }

  public static void settingsReachTheLibrary() {
    try (Capture capture = new Capture()) {
      long h = capture.handle;
      for (int excess = 0; excess <= 1; excess++) {
        int expected = excess == 0 ? OK : ERROR_ARGUMENT;
        Check.status(nativeSetMotionlessThreshold(h, 32768 + excess), expected);
        Check.status(nativeSetUseThreshold(h, 10 + excess), expected);
        Check.status(nativeSetUseSensorThreshold(h, 32768 + excess), expected);
        Check.status(nativeSetUseSensorAssist(h, excess, 1), expected);
        Check.status(setBrightnessCorrection(h, 1 + excess), expected);
        Check.status(nativeSetAngleMatrix(h, new double[] {1, 0, 0, 0, 1, 0, 0, 0, 1}, 1 + excess), expected);
        Face[] faces = new Face[21];
        Arrays.fill(faces, new Face(0, 0, 9, 9));
        Check.status(nativeSetFaceRect(h, 20 + excess, faces), expected);
      }
      Check.ok(nativeSetFaceRect(h, 0, null));
      int[] unchanged = {77};
      Check.ok(nativeGetMotionlessThreshold(h, unchanged) | nativeGetUseThreshold(h, unchanged)
          | nativeGetUsedHeapSize(h, unchanged) | nativeGetUseSensorAssist(h, 0, unchanged));
      Check.equal(unchanged[0], 77);
      Check.equal(nativeGetVersion(), "Kavrin Wide Shot Ver.1.0.0 2017/06/12");
    }
  }
}
