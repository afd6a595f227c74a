import java.io.FileDescriptor;
import java.io.FileOutputStream;
import java.io.IOException;
import java.lang.reflect.Field;
import java.lang.reflect.InvocationTargetException;
import java.lang.reflect.Method;
import java.lang.reflect.Modifier;
import java.nio.ByteBuffer;
import java.nio.file.Files;
import java.nio.file.NoSuchFileException;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Comparator;
import java.util.List;
import java.util.Objects;
import java.util.stream.Stream;

/** Runs the public methods of a test class, and has the assertions and the outside programs that they share. */
final class Check {
  private static Path folder;

  public static void main(String[] arguments) throws Exception {
    folder = Files.createTempDirectory("widecapture-");
    int passed = 0, failed = 0;
    for (Method test : Class.forName(arguments[0]).getDeclaredMethods()) {
      try {
        if (Modifier.isPublic(test.getModifiers())) {
          test.invoke(null);
          System.out.println("Passed: " + test.getName());
          passed++;
        }
      } catch (InvocationTargetException failure) {
        failure.getCause().printStackTrace();
        failed++;
      }
    }
    try (Stream<Path> files = Files.walk(folder)) {
      files.sorted(Comparator.reverseOrder()).forEach(file -> file.toFile().delete());
    }
    System.exit(passed > 0 && failed == 0 ? 0 : 1);
  }

  static void that(boolean condition, Object what) {
    if (!condition) {
      throw new AssertionError(what);
    }
  }

  static void equal(Object actual, Object expected) {
    that(Objects.deepEquals(actual, expected), "Got " + actual + " for " + expected);
  }

  static void status(int actual, int expected) {
    equal(Integer.toHexString(actual), Integer.toHexString(expected));
  }

  static void ok(int status) {
    status(status, 0);
  }

  /** A path in a folder that is removed after the tests. */
  static String temporary(String name) {
    return folder.resolve(name).toString();
  }

  static byte[] read(String path) throws IOException {
    return Files.readAllBytes(Path.of(path));
  }

  static ByteBuffer direct(byte[] bytes) {
    return ByteBuffer.allocateDirect(bytes.length).put(bytes);
  }

  /** Opens a file for writing and gives up its descriptor, as Android's detachFd does. */
  static int openDescriptor(String path) throws Exception {
    FileDescriptor descriptor = new FileOutputStream(path).getFD();
    Field number = FileDescriptor.class.getDeclaredField("fd");
    number.setAccessible(true);
    int fd = number.getInt(descriptor);
    number.setInt(descriptor, -1);
    return fd;
  }

  /** The JVM's own threads open files too, so the number of a closed descriptor may be in use again at once. */
  static boolean isOpen(int fd, String path) throws Exception {
    try {
      return Files.isSameFile(Path.of("/proc/self/fd/" + fd), Path.of(path));
    } catch (NoSuchFileException closed) {
      return false;
    }
  }

  /** The output includes standard error. */
  record Result(int exitCode, String output) {}

  static Result run(List<String> command) throws Exception {
    ProcessBuilder builder = new ProcessBuilder(command).redirectErrorStream(true);
    if (!command.get(0).endsWith("java")) {
      builder.environment().remove("LD_PRELOAD");
    }
    Process process = builder.start();
    String output = new String(process.getInputStream().readAllBytes());
    return new Result(process.waitFor(), output);
  }

  /** Runs a program that must succeed. The options are split at spaces. */
  static String tool(String programAndOptions, String... paths) throws Exception {
    List<String> command = new ArrayList<>(List.of(programAndOptions.split(" ")));
    command.addAll(List.of(paths));
    Result result = run(command);
    that(result.exitCode == 0, result.output);
    return result.output;
  }

  /** An image of which only the luma plane, at the start of the pixels, is looked at. */
  record Picture(byte[] pixels, int width, int height) {
    int at(int x, int y) {
      return pixels[y * width + x] & 0xFF;
    }

    /** The mean difference in grey levels. */
    double distanceTo(Picture other) {
      equal(List.of(width, height), List.of(other.width, other.height));
      double sum = 0;
      for (int i = 0; i < width * height; i++) {
        sum += Math.abs((pixels[i] & 0xFF) - (other.pixels[i] & 0xFF));
      }
      return sum / (width * height);
    }
  }

  /** A file's luma according to djpeg, which must have nothing to say about it. */
  static Picture djpeg(String path) throws Exception {
    equal(tool("djpeg -grayscale -outfile", path + ".pgm", path), "");
    String[] parts = new String(read(path + ".pgm"), "ISO-8859-1").split("\\s", 5);
    return new Picture(parts[4].getBytes("ISO-8859-1"), Integer.parseInt(parts[1]), Integer.parseInt(parts[2]));
  }
}
