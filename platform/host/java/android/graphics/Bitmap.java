package android.graphics;

import java.nio.ByteBuffer;

/** Stands in for Android's class of this name on a desktop JVM: a block of pixels that native code can draw into. */
public final class Bitmap {
  public enum Config {
    /** Four bytes a pixel, in the order R, G, B, A. */
    ARGB_8888(1, 4),
    RGB_565(4, 2);

    private final int format;
    private final int pixelBytes;

    Config(int format, int pixelBytes) {
      this.format = format;
      this.pixelBytes = pixelBytes;
    }
  }

  // Rows are padded, as they may be on a phone.
  private static final int ROW_ALIGNMENT = 64;

  // Read by bitmap.cpp.
  private final int width;
  private final int height;
  private final int rowBytes;
  private final int format;
  private final ByteBuffer pixels;

  private Bitmap(int width, int height, Config config) {
    if (width <= 0 || height <= 0) {
      throw new IllegalArgumentException("A bitmap cannot be " + width + " x " + height);
    }
    this.width = width;
    this.height = height;
    rowBytes = Math.addExact(Math.multiplyExact(width, config.pixelBytes), ROW_ALIGNMENT - 1) & -ROW_ALIGNMENT;
    format = config.format;
    pixels = ByteBuffer.allocateDirect(Math.multiplyExact(rowBytes, height));
  }

  /** Every byte of a new bitmap is 0. */
  public static Bitmap createBitmap(int width, int height, Config config) {
    return new Bitmap(width, height, config);
  }

  public int getWidth() {
    return width;
  }

  public int getHeight() {
    return height;
  }

  public int getRowBytes() {
    return rowBytes;
  }

  /** Appends the rows to the buffer, with their padding. */
  public void copyPixelsToBuffer(ByteBuffer buffer) {
    buffer.put(pixels.duplicate());
  }
}
