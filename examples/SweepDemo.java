import static com.norvik.camera2.lib.WideCapture.*;

import android.graphics.Bitmap;
import com.norvik.camera2.lib.WideCapture.Param;
import java.io.IOException;
import java.nio.ByteBuffer;
import java.nio.file.Files;
import java.nio.file.Path;
import java.time.temporal.ChronoUnit;
import java.util.ArrayList;
import java.util.List;

/**
 * Plays the camera application over a folder of JPEG frames. Each frame, reduced, is the preview frame, and in full it
 * is the still when the library asks for one.
 */
public final class SweepDemo {
  private static final String USAGE =
      String.join("\n", "Usage: scripts/demo [FOLDER] [--output FILE] [--angle DEGREES]",
          "Joins a sweep into a panorama. FOLDER holds its frames as JPEG files, such as those from",
          "    ffmpeg -i sweep.mp4 -qscale:v 2 FOLDER/%04d.jpg",
          "Without a folder, a simulated camera shoots a sweep of a harbour.", "",
          "  --output FILE     where to save it (panorama.jpg)",
          "  --angle DEGREES   the camera's angle of view along the diagonal (66)");

  private static final int LONGEST_PREVIEW_SIDE = 640;
  private static final int SHORTEST_FRAME_SIDE = 64;
  private static final double SWEEP_DEGREES = 240; // The projection ends half a turn from the first frame.
  private static final int UPRIGHT = 1;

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

  public static void main(String[] arguments) {
    if (List.of(arguments).contains("--help")) {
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
      if (argument.equals("--output") && i + 1 < arguments.length) {
        output = Path.of(arguments[++i]);
      } else if (argument.equals("--angle") && i + 1 < arguments.length) {
        angleOfView = arguments[++i].matches("\\d+(\\.\\d*)?") ? Double.parseDouble(arguments[i]) : 0;
        require(angleOfView > 0 && angleOfView < 180, "The angle of view must be between 0 and 180 degrees.");
      } else {
        require(folder == null && !argument.startsWith("-"), "Cannot use " + argument + " there; try --help.");
        folder = Path.of(argument);
      }
    }
    require(folder != null, "Name a folder of frames; try --help.");
  }

  private void run() throws Failure, IOException {
    long start = System.nanoTime();
    List<Frame> frames = findFrames();
    handle = createNativeObject();
    try {
      begin(frames.get(0));
      Frame last = sweep(frames);
      int[] crop = finish();
      save(crop, frames.get(0), last);
      System.out.printf("Saved %s: %d x %d pixels from %d stills, %d KB, in %.1f s%n", output, (crop[2] - crop[0]) & ~1,
          (crop[3] - crop[1]) & ~1, stills, Files.size(output) / 1000, (System.nanoTime() - start) / 1e9);
    } finally {
      nativeFinish(handle);
      deleteNativeObject(handle);
    }
  }

  private List<Frame> findFrames() throws Failure, IOException {
    require(Files.isDirectory(folder), folder + " is not a folder.");
    List<Frame> frames = new ArrayList<>();
    for (Path path : Frame.list(folder)) {
      // Saving into the folder must not cost a frame.
      require(!Files.exists(output) || !Files.isSameFile(path, output), output + " is one of the frames.");
      Frame frame = Frame.inspect(path);
      require(frame != null, path + " is broken, or is not a JPEG that can be read.");
      require(Math.min(frame.width(), frame.height()) >= SHORTEST_FRAME_SIDE, path + " is too small.");
      frames.add(frame);
      Frame first = frames.get(0);
      require(frame.width() == first.width() && frame.height() == first.height(),
          "%s is %d x %d, but the first frame is %d x %d.".formatted(
              path, frame.width(), frame.height(), first.width(), first.height()));
    }
    require(!frames.isEmpty(), folder + " has no JPEG files.");
    return frames;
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
      if (stillId[0] >= 0) {
        check(nativeAttachStillImage(handle, Files.readAllBytes(path), stillId[0], info), "Cannot add " + path);
        System.out.println(progress + "still " + ++stills);
      }
      if (preview != null && hasLeftThePreview()) {
        System.out.println(progress + "the panorama ends here");
        return frames.get(i);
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

  /** The library goes on asking for stills out there, but has working memory only for those that fit the panorama. */
  private boolean hasLeftThePreview() throws Failure {
    int[] centre = new int[7];
    check(nativeGetGuidancePos(handle, centre), "Cannot tell where the camera points");
    return centre[0] < 0 || centre[0] >= preview.getWidth() || centre[1] < 0 || centre[1] >= preview.getHeight();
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
      case GUIDANCE_TRACKING_LOST:
        return "lost track of the camera";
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
    check(nativeSaveOutputJpeg(handle, output.toString(), -1, crop[0], crop[1], crop[2], crop[3], UPRIGHT,
              dateOf(first), dateOf(last), false, true),
        "Cannot write " + output);
  }

  private static String dateOf(Frame frame) throws IOException {
    return Files.getLastModifiedTime(frame.path()).toInstant().truncatedTo(ChronoUnit.SECONDS).toString();
  }

  private static void check(int status, String what) throws Failure {
    require(status == OK, "%s (status 0x%08X).".formatted(what, status));
  }

  private static void require(boolean condition, String complaint) throws Failure {
    if (!condition) {
      throw new Failure(complaint);
    }
  }
}
