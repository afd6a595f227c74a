import com.norvik.camera2.lib.WideCapture;
import java.io.IOException;
import java.nio.ByteBuffer;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.List;
import java.util.stream.Stream;

/** A JPEG file that stands in for one frame of the camera, or a panorama that the library saved. */
record Frame(Path path, int width, int height, boolean isPanorama) {
  private static final int START_OF_IMAGE = 0xFFD8;
  private static final int END_OF_IMAGE = 0xFFD9;
  private static final int START_OF_SCAN = 0xFFDA;
  private static final int FIRST_FRAME_HEADER = 0xFFC0;
  private static final int LAST_FRAME_HEADER = 0xFFC2;
  private static final int FILL = 0xFFFF;
  private static final int POSTVIEW_SEGMENT = 0xFFE9; // Begins "QXNL" in a panorama.
  private static final int POSTVIEW_MARK = 0x51584E4C;

  /** The folder's JPEG files in the order of their names, with numbers in them compared as numbers. */
  static List<Path> list(Path folder) throws IOException {
    try (Stream<Path> files = Files.list(folder)) {
      return files.filter(file -> file.getFileName().toString().matches("(?i)[^.].*\\.jpe?g"))
          .filter(Files::isRegularFile)
          .sorted((a, b) -> sortKey(a).compareTo(sortKey(b)))
          .toList();
    }
  }

  private static String sortKey(Path file) {
    return file.getFileName().toString().replaceAll("\\d+", "0".repeat(20) + "$0").replaceAll("0*(\\d{20})", "$1");
  }

  /** Reads the size. Null unless the file is a whole JPEG: the codec would fill one that is cut short with grey. */
  static Frame inspect(Path path) throws IOException {
    ByteBuffer jpeg = ByteBuffer.wrap(Files.readAllBytes(path));
    try {
      if (jpeg.getChar(0) != START_OF_IMAGE) {
        return null;
      }
      int width = 0, height = 0;
      boolean isPanorama = false;
      int at = 2;
      for (int marker; (marker = jpeg.getChar(at)) != START_OF_SCAN;) {
        isPanorama |= marker == POSTVIEW_SEGMENT && jpeg.getInt(at + 4) == POSTVIEW_MARK;
        if (marker >= FIRST_FRAME_HEADER && marker <= LAST_FRAME_HEADER) {
          width = jpeg.getChar(at + 7);
          height = jpeg.getChar(at + 5);
        }
        at += marker == FILL ? 1 : 2 + jpeg.getChar(at + 2);
      }
      while (jpeg.getChar(at) != END_OF_IMAGE) {
        at++;
      }
      return width > 0 ? new Frame(path, width, height, isPanorama) : null;
    } catch (IndexOutOfBoundsException cutShort) {
      return null;
    }
  }

  /** Makes a preview frame of an NV21 image: each pixel is the mean of a square of {@code factor} pixels a side. */
  static void reduce(byte[] full, byte[] small, WideCapture.Param sizes) {
    int factor = sizes.still_width / sizes.preview_width;
    for (int row = 0, out = 0; row < sizes.preview_height * 3 / 2; row++) {
      // The chroma rows follow the luma rows, and hold pairs.
      int group = row < sizes.preview_height ? 1 : 2;
      for (int x = 0; x < sizes.preview_width; x++) {
        int corner = row * factor * sizes.still_width + (x - x % group) * factor + x % group;
        int sum = 0;
        for (int down = 0; down < factor; down++) {
          for (int across = 0; across < factor; across++) {
            sum += full[corner + down * sizes.still_width + across * group] & 0xFF;
          }
        }
        small[out++] = (byte) ((sum + factor * factor / 2) / (factor * factor));
      }
    }
  }
}
