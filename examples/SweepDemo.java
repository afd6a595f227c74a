import static com.norvik.camera2.lib.WideCapture.*;

import android.graphics.Bitmap;
import com.norvik.camera2.lib.WideCapture.Param;
import java.io.IOException;
import java.nio.ByteBuffer;
import java.nio.channels.FileChannel;
import java.nio.file.AccessDeniedException;
import java.nio.file.FileSystemException;
import java.nio.file.Files;
import java.nio.file.NoSuchFileException;
import java.nio.file.Path;
import java.nio.file.StandardOpenOption;
import java.time.temporal.ChronoUnit;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import java.util.stream.Collectors;
import java.util.stream.Stream;

/**
 * Plays the camera application over a folder of JPEG frames. Each frame, reduced, is the preview frame, and in full it
 * is the still when the library asks for one.
 */
public final class SweepDemo {
  private static final String USAGE = String.join("\n",
      "Usage: scripts/demo [FOLDER] [--output FILE.jpg] [--angle DEGREES]",
      "Joins a sweep into a panorama. FOLDER holds its frames as JPEG files, such as those from",
      "    mkdir FOLDER && ffmpeg -i sweep.mp4 -qscale:v 2 FOLDER/%04d.jpg",
      "Without a folder, a simulated camera shoots a sweep of a harbour. A frame that is cut short, or",
      "of another size than the first, is skipped, and so is a panorama. Where the camera is lost, the",
      "sweep ends, and the panorama keeps the frames before. The panorama reaches a full turn less the",
      "width of a frame at most, and the sweep ends there.", "", "  --output FILE.jpg where to save it (panorama.jpg)",
      "  --angle DEGREES   the camera's angle of view along the diagonal, 5 to 135 (66)", "",
      "The angle of view is 2 atan(21.6 / F) degrees for a 35 mm equivalent focal length of F mm: 79 for",
      "26 mm. F is on the camera's data sheet, or in the EXIF of a photo at the same zoom, as",
      "    exiftool -FocalLengthIn35mmFormat photo.jpg",
      "A video's frames, cropped for steadiness or to 16:9, see a few degrees less.");

  private static final int LONGEST_PREVIEW_SIDE = 640;
  private static final int SHORTEST_FRAME_SIDE = 64;
  private static final int FEWEST_FRAMES = 2;
  // From a long telephoto lens to the widest that keeps lines straight.
  private static final double NARROWEST_VIEW = 5, WIDEST_VIEW = 135;
  private static final double SWEEP_DEGREES = 360; // calcImageSize sizes no further than a capture can draw.
  private static final int UPRIGHT = 1;
  // What ffmpeg reads frames from besides JPEG, by extension.
  private static final String STILL_FORMATS = "png|bmp|tiff?|webp|gif|ppm|pgm|pnm|tga|exr|dpx|jp2|jxl";
  private static final Map<Integer, String> FAILURES = Map.of(ERROR_ARGUMENT, "ARGUMENT", ERROR_STATE, "STATE",
      ERROR_MEMORY, "MEMORY", ERROR_DATA, "DATA", ERROR_UNSUPPORTED, "UNSUPPORTED", ERROR_SYSTEM, "SYSTEM");

  /** Ends the program with one line for the user. */
  private static final class Failure extends Exception {
    private static final long serialVersionUID = 1;

    Failure(String message) {
      super(message);
    }
  }

  private Path folder;
  private Path output = Path.of("panorama.jpg");
  private double angleOfView = 66;

  private final Param param = new Param();
  private final byte[] info = new byte[INFO_SIZE];
  private long handle;
  private Bitmap preview; // What a phone would show.
  private int stills;
  private String lostAt = ""; // Where tracking failed, for the last line.

  public static void main(String[] arguments) {
    if (List.of(arguments).contains("--help") || List.of(arguments).contains("-h")) {
      System.out.println(USAGE);
      return;
    }
    try {
      SweepDemo demo = new SweepDemo();
      demo.parse(arguments);
      demo.run();
    } catch (Failure | IOException failure) {
      System.err.println(failure instanceof Failure ? failure.getMessage() : "Cannot read " + failure.getMessage());
      System.exit(1);
    }
  }

  private void parse(String[] arguments) throws Failure {
    for (int i = 0; i < arguments.length; i++) {
      String argument = arguments[i];
      boolean takesValue = argument.equals("--output") || argument.equals("--angle");
      require(!takesValue || i + 1 < arguments.length, argument + " needs a value; try --help.");
      if (argument.equals("--output")) {
        output = jpegPath(arguments[++i]);
      } else if (argument.equals("--angle")) {
        angleOfView = angleOf(arguments[++i]);
      } else {
        require(!argument.startsWith("-"), "Cannot use " + argument + " there; try --help.");
        String misplaced = "Cannot use %s there: the folder of frames is the one name without an option. To save the"
            + " panorama as %s, write --output %s.";
        require(folder == null, misplaced.formatted(argument, argument, argument));
        folder = Path.of(argument);
      }
    }
    require(folder != null, "Name a folder of frames; try --help.");
  }

  /** A name with another extension would hide what the file is from whoever opens it. */
  private static Path jpegPath(String name) throws Failure {
    Path path = Path.of(name), file = path.getFileName();
    String last = file == null ? "" : file.toString();
    int dot = last.lastIndexOf('.');
    require(dot <= 0 || last.substring(dot + 1).matches("(?i)jpe?g"),
        "The panorama is a JPEG, so it cannot be saved as " + name + ": give it a name that ends in .jpg.");
    return path;
  }

  private static double angleOf(String degrees) throws Failure {
    require(degrees.matches("\\d+(\\.\\d*)?|\\.\\d+"),
        "--angle takes a number of degrees, such as 66, not " + degrees + ".");
    double angle = Double.parseDouble(degrees);
    require(angle >= NARROWEST_VIEW && angle <= WIDEST_VIEW,
        "No camera has an angle of view of %s: it is %.0f to %.0f degrees along the diagonal; try --help.".formatted(
            degrees, NARROWEST_VIEW, WIDEST_VIEW));
    return angle;
  }

  private void run() throws Failure, IOException {
    long start = System.nanoTime();
    requireWritable();
    List<Frame> frames = findFrames();
    handle = createNativeObject();
    try {
      begin(frames.get(0));
      Frame last = sweep(frames);
      int[] crop = finish();
      save(crop, frames.get(0), last);
      System.out.printf("Saved %s%s: %d x %d pixels from %d stills, %d KB, in %.1f s%n", output, lostAt,
          (crop[2] - crop[0]) & ~1, (crop[3] - crop[1]) & ~1, stills, Files.size(output) / 1000,
          (System.nanoTime() - start) / 1e9);
    } finally {
      nativeFinish(handle);
      deleteNativeObject(handle);
    }
  }

  /** Finds out before the sweep whether the panorama can be saved, and leaves the folder as it was. */
  private void requireWritable() throws Failure {
    try {
      if (Files.exists(output)) {
        FileChannel.open(output, StandardOpenOption.WRITE).close();
      } else {
        Files.delete(Files.createFile(output));
      }
      write(1);
    } catch (IOException failure) {
      throw new Failure("Cannot write %s: %s.".formatted(output, reasonFor(failure)));
    }
  }

  /**
   * Writes so many bytes to a file beside the output, as the save does, and removes it. A folder that takes no new file
   * at all is no hindrance: the save then writes the output in place.
   */
  private void write(long bytes) throws IOException {
    Path probe;
    try {
      probe = Files.createTempFile(output.toAbsolutePath().getParent(), ".", ".tmp");
    } catch (AccessDeniedException denied) {
      return;
    }
    try (FileChannel channel = FileChannel.open(probe, StandardOpenOption.WRITE)) {
      ByteBuffer chunk = ByteBuffer.allocate(1 << 20);
      for (long left = bytes; left > 0; left -= chunk.limit()) {
        chunk.clear().limit((int) Math.min(left, chunk.capacity()));
        while (chunk.hasRemaining()) {
          channel.write(chunk); // A write that fills the disk takes what fits, and the next one fails.
        }
      }
      channel.force(true);
    } finally {
      Files.deleteIfExists(probe);
    }
  }

  /** The system's words, which Java leaves out for the two most common. */
  private static String reasonFor(IOException failure) {
    if (failure instanceof NoSuchFileException) {
      return "No such file or directory";
    }
    if (failure instanceof AccessDeniedException) {
      return "Permission denied";
    }
    return failure instanceof FileSystemException system && system.getReason() != null ? system.getReason()
                                                                                       : failure.getMessage();
  }

  private List<Frame> findFrames() throws Failure, IOException {
    require(
        Files.isDirectory(folder), folder + " is not a folder." + (Files.isRegularFile(folder) ? cutFor(folder) : ""));
    List<Frame> frames = new ArrayList<>();
    List<Path> paths = Frame.list(folder);
    for (Path path : paths) {
      Frame frame = Frame.inspect(path);
      boolean isOutput = Files.exists(output) && Files.isSameFile(path, output);
      // Saving into the folder must not cost a frame.
      require(!isOutput || (frame != null && frame.isPanorama()), output + " is one of the frames.");
      if (frame == null) {
        System.out.println("Skipping " + path + ": it is cut short, or is not a JPEG that can be read.");
        continue;
      }
      if (frame.isPanorama()) {
        System.out.println("Skipping " + path + ": it is a panorama.");
        continue;
      }
      require(
          !frames.isEmpty() || Math.min(frame.width(), frame.height()) >= SHORTEST_FRAME_SIDE, path + " is too small.");
      Frame first = frames.isEmpty() ? frame : frames.get(0);
      if (frame.width() != first.width() || frame.height() != first.height()) {
        System.out.printf("Skipping %s: it is %d x %d, but the first frame is %d x %d.%n", path, frame.width(),
            frame.height(), first.width(), first.height());
        continue;
      }
      frames.add(frame);
    }
    require(!paths.isEmpty(), folder + " has no JPEG files." + conversionFor(folder));
    require(frames.size() >= FEWEST_FRAMES,
        "Only %d of the frames in %s can be read, too few for a sweep.".formatted(frames.size(), folder));
    return frames;
  }

  /** For a folder of frames in another format, the command that makes JPEG files of them. */
  private static String conversionFor(Path folder) throws IOException {
    Map<String, Long> counts;
    try (Stream<Path> files = Files.list(folder)) {
      counts =
          files.map(file -> file.getFileName().toString())
              .filter(name -> name.matches("[^.].*\\.(?i)(" + STILL_FORMATS + ")"))
              .collect(Collectors.groupingBy(name -> name.substring(name.lastIndexOf('.') + 1), Collectors.counting()));
    }
    return counts.entrySet()
        .stream()
        .max(Map.Entry.comparingByValue())
        .map(most
            -> " Make them of its %s files: ffmpeg -pattern_type glob -i %s -qscale:v 2 %s".formatted(
                most.getKey().toUpperCase(), quoted(folder + "/*." + most.getKey()), quoted(folder + "/%04d.jpg")))
        .orElse("");
  }

  /** For a video in place of the folder, the command that makes a folder of its frames beside it. */
  private static String cutFor(Path video) {
    String name = video.getFileName().toString();
    if (name.matches("(?i).*\\.(jpe?g|" + STILL_FORMATS + ")")) {
      return "";
    }
    int dot = name.lastIndexOf('.');
    Path frames = video.resolveSibling(dot > 0 ? name.substring(0, dot) : name + "-frames");
    return " For a video, cut its frames into one: mkdir %s && ffmpeg -i %s -qscale:v 2 %s".formatted(
        quoted(frames.toString()), quoted(video.toString()), quoted(frames + "/%04d.jpg"));
  }

  /** For the shell. */
  private static String quoted(String word) {
    return "'" + word.replace("'", "'\\''") + "'";
  }

  private void begin(Frame first) throws Failure {
    // The stills lose a few pixels at the edges if that makes them a whole multiple of an even preview size.
    int factor = (Math.max(first.width(), first.height()) - 1) / LONGEST_PREVIEW_SIDE + 1;
    param.preview_width = first.width() / factor & ~1;
    param.preview_height = first.height() / factor & ~1;
    param.still_width = param.preview_width * factor;
    param.still_height = param.preview_height * factor;
    param.angle_of_view_degree = angleOfView;
    param.direction = DIRECTION_ANY;
    check(nativeCalcImageSize(param, SWEEP_DEGREES), "Cannot size the panorama");
    check(nativeInitialize(handle, param, new int[1]), "Cannot set up the capture");
    check(nativeStart(handle), "Cannot start the capture");
  }

  /** Returns the last frame that it got to. */
  private Frame sweep(List<Frame> frames) throws Failure, IOException {
    byte[] full = new byte[param.still_width * param.still_height * 3 / 2];
    byte[] small = new byte[param.preview_width * param.preview_height * 3 / 2];
    int[] stillId = new int[1];
    int[] guidance = new int[1];
    String lastAdvice = "";
    for (int i = 0; i < frames.size(); i++) {
      Path path = frames.get(i).path();
      String progress = "Frame %d of %d: ".formatted(i + 1, frames.size());
      check(nativeDecodeJpeg(path.toString(), full, param.format, param.still_width, param.still_height),
          "Cannot decode " + path);
      Frame.reduce(full, small, param);

      // A still at the last frame takes the panorama to the very end of the sweep.
      int state = i == frames.size() - 1 ? 1 : 0;
      check(nativeAttachPreview(handle, small, state, stillId, info, guidance, preview), "Cannot track " + path);
      // Whatever the frames show from here on would be placed by guesswork.
      if (guidance[0] == GUIDANCE_TRACKING_LOST) {
        System.out.println(progress + "lost track of the camera, so the sweep ends here");
        require(preview != null, "The camera does not turn in these frames, or too far from one to the next.");
        lostAt = " from frames 1 to %d of %d, where tracking failed".formatted(i, frames.size());
        return frames.get(i - 1);
      }
      if (guidance[0] == GUIDANCE_PAST_END) {
        System.out.println(progress + "the panorama ends here");
        return frames.get(i - 1);
      }
      if (stillId[0] >= 0) {
        check(nativeAttachStillImage(handle, Files.readAllBytes(path), stillId[0], info), "Cannot add " + path);
        System.out.println(progress + "still " + ++stills);
      }
      if (preview == null && direction() != DIRECTION_ANY) {
        System.out.println(progress + "sweeping " + List.of("left", "right", "up", "down").get(direction() - 2));
        preview = createPreview();
      }
      String advice = advise(guidance[0]);
      if (!advice.isEmpty() && !advice.equals(lastAdvice)) {
        System.out.println(progress + advice);
      }
      lastAdvice = advice;
    }
    require(preview != null, "The camera does not turn in these frames, or too far from one to the next.");
    return frames.get(frames.size() - 1);
  }

  private int direction() throws Failure {
    int[] direction = new int[1];
    check(nativeGetCurrentDirection(handle, direction), "Cannot tell the direction");
    return direction[0];
  }

  /** For when the direction has settled, which may have turned both images on their side. */
  private Bitmap createPreview() throws Failure {
    int[] size = new int[2];
    check(nativeGetImageSize(handle, size, new int[2]), "Cannot tell the image sizes");
    return Bitmap.createBitmap(size[0], size[1], Bitmap.Config.ARGB_8888);
  }

  private String advise(int guidance) throws Failure {
    boolean isLevel = direction() == DIRECTION_LEFT || direction() == DIRECTION_RIGHT;
    switch (guidance) {
      case GUIDANCE_OUT_OF_MEMORY:
        return "out of memory";
      case GUIDANCE_FRAME_FAILED:
        return "the frame could not be used";
      case GUIDANCE_HOLD_STILL:
        return "hold still";
      case GUIDANCE_TOO_FAST:
        return "slow down";
      case GUIDANCE_TOO_FAR:
        return "go back to the panorama";
      case GUIDANCE_FAR_OFF_NEGATIVE_SIDE:
        return isLevel ? "aim much lower" : "aim much further right";
      case GUIDANCE_FAR_OFF_POSITIVE_SIDE:
        return isLevel ? "aim much higher" : "aim much further left";
      case GUIDANCE_OFF_NEGATIVE_SIDE:
        return isLevel ? "aim lower" : "aim further right";
      case GUIDANCE_OFF_POSITIVE_SIDE:
        return isLevel ? "aim higher" : "aim further left";
      default:
        return "";
    }
  }

  /** Returns the largest rectangle without a gap. */
  private int[] finish() throws Failure {
    check(nativeEnd(handle), "Cannot join the stills");
    int[] crop = new int[4];
    check(nativeGetClippingRect(handle, crop), "Cannot crop the panorama");
    return crop;
  }

  private void save(int[] crop, Frame first, Frame last) throws Failure, IOException {
    byte[] jpeg = Files.readAllBytes(first.path());
    if (nativeSetJpegForCopyingExif(handle, ByteBuffer.allocateDirect(jpeg.length).put(jpeg)) != OK) {
      System.out.println("Some EXIF tags of " + first.path() + " cannot be copied.");
    }
    int status = nativeSaveOutputJpeg(handle, output.toString(), -1, crop[0], crop[1], crop[2], crop[3], UPRIGHT,
        dateOf(first), dateOf(last), false, true);
    check(status, "Cannot write %s%s".formatted(output, status == OK ? "" : reasonForFailedSave(crop)));
  }

  /**
   * The system's reason, which the status does not carry, as a file of the crop's raw size finds it again. The JPEG is
   * smaller than that.
   */
  private String reasonForFailedSave(int[] crop) {
    try {
      write(3L * ((crop[2] - crop[0]) & ~1) * ((crop[3] - crop[1]) & ~1) / 2);
      return "";
    } catch (IOException failure) {
      return ": " + reasonFor(failure);
    }
  }

  private static String dateOf(Frame frame) throws IOException {
    return Files.getLastModifiedTime(frame.path()).toInstant().truncatedTo(ChronoUnit.SECONDS).toString();
  }

  private static void check(int status, String what) throws Failure {
    require(status == OK, "%s (%s).".formatted(what, describe(status)));
  }

  /** The failures that a status combines, named as in WideCapture, and its number. */
  private static String describe(int status) {
    String names = FAILURES.entrySet()
                       .stream()
                       .filter(failure -> (status & failure.getKey()) == failure.getKey())
                       .sorted(Map.Entry.comparingByKey())
                       .map(Map.Entry::getValue)
                       .collect(Collectors.joining(" | "));
    names = status == ERROR_GENERAL ? "GENERAL" : names;
    return (names.isEmpty() ? "" : names + ", ") + "0x%08X".formatted(status);
  }

  private static void require(boolean condition, String complaint) throws Failure {
    if (!condition) {
      throw new Failure(complaint);
    }
  }
}
