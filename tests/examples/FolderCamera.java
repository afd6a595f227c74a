import static com.norvik.camera2.lib.WideCapture.*;

import java.io.IOException;
import java.io.UncheckedIOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.List;
import java.util.stream.Stream;

/**
 * FolderCamera FOLDER OUTPUT.jpg: plays the README's camera over a folder of 1280 x 960 JPEG frames, in the order of
 * their names. Each frame, halved as examples/sweep.c halves it, is the preview frame, and in full it is the still.
 */
final class FolderCamera implements Sweep.Camera {
  private static final int WIDTH = 1280, HEIGHT = 960;

  private final List<Path> paths;
  private int next;

  private FolderCamera(Path folder) throws IOException {
    try (Stream<Path> files = Files.list(folder)) {
      paths = files.sorted().toList();
    }
  }

  @Override
  public byte[] nextFrame() {
    byte[] still = new byte[WIDTH * HEIGHT * 3 / 2], frame = new byte[still.length / 4];
    if (nativeDecodeJpeg(paths.get(next++).toString(), still, FORMAT_NV21, WIDTH, HEIGHT) != OK) {
      throw new IllegalStateException("Cannot decode " + paths.get(next - 1));
    }
    // Each byte is the mean of a square of two, of the luma or of the chroma's pairs.
    for (int row = 0; row < HEIGHT / 2 * 3 / 2; row++) {
      int group = row < HEIGHT / 2 ? 1 : 2;
      for (int x = 0; x < WIDTH / 2; x++) {
        int corner = row * 2 * WIDTH + (x - x % group) * 2 + x % group, sum = 0;
        for (int down = 0; down < 2; down++) {
          for (int across = 0; across < 2; across++) {
            sum += still[corner + down * WIDTH + across * group] & 0xFF;
          }
        }
        frame[row * WIDTH / 2 + x] = (byte) ((sum + 2) / 4);
      }
    }
    return frame;
  }

  @Override
  public boolean isLast() {
    return next == paths.size();
  }

  @Override
  public byte[] takeJpeg() {
    try {
      return Files.readAllBytes(paths.get(next - 1));
    } catch (IOException failure) {
      throw new UncheckedIOException(failure);
    }
  }

  public static void main(String[] arguments) throws IOException {
    System.exit(Sweep.capture(new FolderCamera(Path.of(arguments[0])), arguments[1]) ? 0 : 1);
  }
}
