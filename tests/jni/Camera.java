import static com.norvik.camera2.lib.WideCapture.*;

import java.io.IOException;
import java.util.Arrays;
import java.util.Random;

/** A camera that turns inside a drum painted with boxes. Its frames serve as the stills too. */
final class Camera {
  static final int WIDTH = 320, HEIGHT = 240;
  static final double ANGLE_OF_VIEW = 61;
  static final double FOCAL_LENGTH = Math.hypot(WIDTH, HEIGHT) / 2 / Math.tan(Math.toRadians(ANGLE_OF_VIEW / 2));
  /** The whole scene is reddish. */
  static final byte V = (byte) 160, U = 112;

  private static final int SIDE = 1024;
  private static final byte[] DRUM = paint();

  private static byte[] paint() {
    byte[] drum = new byte[SIDE * SIDE];
    Random random = new Random(1);
    for (int box = 0; box < 9000; box++) {
      int side = box < 3000 ? 60 : 16, left = random.nextInt(SIDE - side), top = random.nextInt(SIDE - side);
      int right = left + 6 + random.nextInt(side - 6), bottom = top + 6 + random.nextInt(side - 6);
      byte grey = (byte) (50 + random.nextInt(150));
      for (int y = top; y < bottom; y++) {
        Arrays.fill(drum, y * SIDE + left, y * SIDE + right, grey);
      }
    }
    return drum;
  }

  /** The luma at a place on the drum, in pixels from straight ahead. To the right the painting repeats. */
  static double scene(double across, double down) {
    double x = (across + SIDE / 2) % SIDE, y = down + SIDE / 2, right = x % 1, below = y % 1;
    int at = (int) y * SIDE + (int) x;
    return (1 - below) * ((1 - right) * (DRUM[at] & 0xFF) + right * (DRUM[at + 1] & 0xFF))
        + below * ((1 - right) * (DRUM[at + SIDE] & 0xFF) + right * (DRUM[at + SIDE + 1] & 0xFF));
  }

  /** An NV21 frame, turned right or, if vertical, down. */
  static byte[] shoot(double degrees, boolean vertical) {
    byte[] frame = new byte[WIDTH * HEIGHT * 3 / 2];
    int length = vertical ? HEIGHT : WIDTH, breadth = vertical ? WIDTH : HEIGHT;
    for (int i = 0; i < length; i++) {
      double offAxis = Math.atan((i - (length - 1) / 2.0) / FOCAL_LENGTH), shrink = Math.cos(offAxis);
      double across = (Math.toRadians(degrees) + offAxis) * FOCAL_LENGTH;
      for (int j = 0; j < breadth; j++) {
        frame[vertical ? i * WIDTH + j : j * WIDTH + i] = (byte) scene(across, (j - (breadth - 1) / 2.0) * shrink);
      }
    }
    for (int i = WIDTH * HEIGHT; i < frame.length; i++) {
      frame[i] = i % 2 == 0 ? V : U;
    }
    return frame;
  }

  /** Bytes of an image in a format that a capture takes. Keep both sides even. */
  static int bytesOf(String format, int width, int height) {
    return width * height * (format.endsWith("SEMIPLANAR") ? 3 : format.equals("YUV422_YUYV") ? 4 : 6) / 2;
  }

  /** An NV21 frame in that format. */
  static byte[] inFormat(byte[] frame, String format) {
    if (format.endsWith("SEMIPLANAR")) {
      return frame;
    }
    int pixels = WIDTH * HEIGHT, size = bytesOf(format, WIDTH, HEIGHT) / pixels;
    double u = (U & 0xFF) - 128, v = (V & 0xFF) - 128;
    byte[] result = new byte[pixels * size], chroma = {U, V};
    for (int i = 0; i < pixels; i++) {
      int luma = frame[i] & 0xFF, at = i * size;
      byte[] pixel = switch (format) {
        case "YUV422_YUYV" -> new byte[] {frame[i], chroma[i % 2]};
        case "YUV444_YUV" -> new byte[] {frame[i], U, V};
        default -> new byte[] {
            toByte(luma + 1.402 * v), toByte(luma - 0.344 * u - 0.714 * v), toByte(luma + 1.772 * u)};
      };
      System.arraycopy(pixel, 0, result, at, size);
    }
    return result;
  }

  private static byte toByte(double value) {
    return (byte) Math.round(Math.min(Math.max(value, 0), 255));
  }

  static byte[] jpegOf(byte[] frame) throws IOException {
    String path = Check.temporary("still.jpg");
    Check.ok(nativeSaveJpeg(path, -1, frame, FORMAT_NV21, WIDTH, HEIGHT, 1));
    return Check.read(path);
  }
}
