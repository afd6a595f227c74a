import static com.norvik.camera2.lib.WideCapture.*;

import java.io.File;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.function.IntToDoubleFunction;

/** The example application, as its user meets it. */
final class DemoTest {
  private static Check.Result demo(String... arguments) throws Exception {
    List<String> command = new ArrayList<>(List.of(System.getProperty("java.home") + "/bin/java", "-Xcheck:jni",
        "-Djava.library.path=" + System.getProperty("java.library.path"), "-cp", System.getProperty("java.class.path"),
        "SweepDemo", "--output", Check.temporary("out.jpg")));
    command.addAll(List.of(arguments));
    return Check.run(command);
  }

  private static String folderOf(String name, byte[]... files) throws Exception {
    Path folder = Files.createDirectory(Path.of(Check.temporary(name)));
    for (int i = 0; i < files.length; i++) {
      Files.write(folder.resolve(i + ".jpg"), files[i]);
    }
    return folder.toString();
  }

  /** A sweep of so many frames, turned by so many degrees at each. */
  private static byte[][] sweep(int count, IntToDoubleFunction degrees) throws Exception {
    byte[][] frames = new byte[count][];
    for (int i = 0; i < count; i++) {
      frames[i] = Camera.jpegOf(Camera.shoot(degrees.applyAsDouble(i), false));
    }
    return frames;
  }

  private static String lastLineOf(Check.Result result) {
    List<String> lines = result.output().lines().toList();
    return lines.isEmpty() ? "" : lines.get(lines.size() - 1);
  }

  public static void aSweepToTheLeftIsSaved() throws Exception {
    Check.Result result = demo(folderOf("left", sweep(13, i -> i * -3)), "--angle", "61");
    Check.that(result.exitCode() == 0 && result.output().contains("sweeping left"), result);
    Check.Picture saved = Check.djpeg(Check.temporary("out.jpg"));
    Check.that(saved.width() > 448 && saved.width() <= 512, saved.width());
    Check.that(lastLineOf(result).contains(": " + saved.width() + " x " + saved.height()), result);
  }

  /** A full turn less half a still before the first centre and a still after the last: 279 degrees, or 56 steps. */
  public static void aSweepEndsWhereThePanoramaDoes() throws Exception {
    Check.Result result = demo(folderOf("long", sweep(66, i -> 5 * i)), "--angle", "61");
    Check.that(result.exitCode() == 0 && result.output().contains("Frame 57 of 66: the panorama ends"), result);
  }

  /** Nothing after the leap can be placed, so what came before is kept, and the last line tells. */
  public static void aSweepEndsWhereTrackingFails() throws Exception {
    Check.Result result = demo(folderOf("leap", sweep(24, i -> i * -3 - (i < 10 ? 0 : 40))), "--angle", "61");
    Check.that(result.exitCode() == 0 && result.output().contains("Frame 11 of 24: lost track"), result);
    Check.that(!result.output().matches("(?s).*Frame (1[1-9]|2.) of 24: still.*"), result);
    Check.Picture saved = Check.djpeg(Check.temporary("out.jpg"));
    Check.that(
        lastLineOf(result).matches(".* from frames 1 to 10 of 24, where tracking failed: " + saved.width() + " x .*"),
        result);
  }

  public static void aFrameCutShortOrOfAnotherSizeIsSkipped() throws Exception {
    byte[][] frames = sweep(13, i -> i * -3);
    frames[6] = Arrays.copyOf(frames[6], frames[6].length * 2 / 3);
    String other = Check.temporary("small.jpg");
    Check.ok(nativeSaveJpeg(other, -1, Capture.FRAME, FORMAT_NV21, 160, 120, 1));
    frames[9] = Check.read(other);
    Check.Result result = demo(folderOf("skip", frames), "--angle", "61");
    Check.that(
        result.exitCode() == 0 && result.output().startsWith("Skipping " + Check.temporary("skip/6.jpg")), result);
    Check.that(result.output().contains("Skipping " + Check.temporary("skip/9.jpg")
                   + ": it is 160 x 120, but the first frame is 320 x 240."),
        result);
    Check.that(result.output().contains("Frame 11 of 11: still") && lastLineOf(result).startsWith("Saved "), result);
    Check.djpeg(Check.temporary("out.jpg"));
  }

  /** A panorama saved among the frames is left out the next time, and no frame is ever overwritten. */
  public static void aPanoramaAmongTheFramesIsNoFrame() throws Exception {
    String folder = folderOf("again", sweep(13, i -> i * -3));
    String panorama = folder + "/panorama.jpg";
    Check.that(demo(folder, "--angle", "61", "--output", panorama).exitCode() == 0, panorama);
    byte[] saved = Check.read(panorama);
    Check.Result again = demo(folder, "--angle", "61", "--output", panorama);
    Check.that(
        again.exitCode() == 0 && again.output().startsWith("Skipping " + panorama + ": it is a panorama."), again);
    Check.equal(Check.read(panorama), saved);

    byte[] frame = Check.read(folder + "/0.jpg");
    Check.Result refused = demo(folder, "--angle", "61", "--output", folder + "/0.jpg");
    Check.that(refused.exitCode() == 1 && lastLineOf(refused).equals(folder + "/0.jpg is one of the frames."), refused);
    Check.equal(Check.read(folder + "/0.jpg"), frame);
  }

  public static void theHelpSaysHowToFindTheAngleOfView() throws Exception {
    for (String help : List.of("-h", "--help")) {
      Check.Result result = demo(help);
      Check.that(result.exitCode() == 0 && result.output().startsWith("Usage: scripts/demo"), result);
      Check.that(result.output().contains("exiftool -FocalLengthIn35mmFormat"), result);
    }
  }

  /** Each refusal comes before the sweep, has one line besides the warnings, and writes nothing. */
  public static void whatCannotBeUsedGetsOneLine() throws Exception {
    byte[] jpeg = Camera.jpegOf(Capture.FRAME);
    String other = Check.temporary("other.jpg");
    Check.ok(nativeSaveJpeg(other, -1, Capture.FRAME, FORMAT_NV21, 160, 120, 1));
    String frames = folderOf("turning", sweep(3, i -> i * -3));
    String folder = Files.createDirectory(Path.of(Check.temporary("folder"))).toString();
    String png = folderOf("png"), video = Check.temporary("lawn.mp4"), lawn = Check.temporary("lawn");
    Files.write(Path.of(video), jpeg);
    for (String name : List.of("1.png", "2.png", "notes.txt", "3.JPG.png")) {
      Files.write(Path.of(png, name), jpeg);
    }
    String[][] cases = {{"no JPEG files", folderOf("empty")},
        {"Only 1 of the frames in", folderOf("cut", jpeg, Arrays.copyOf(jpeg, jpeg.length / 2))},
        {"Only 1 of the frames in", folderOf("mixed", jpeg, Check.read(other))},
        {"png has no JPEG files. Make them of its PNG files: ffmpeg -pattern_type glob -i '" + png
                + "/*.png' -qscale:v 2 '" + png + "/%04d.jpg'",
            png},
        {video + " is not a folder. For a video, cut its frames into one: mkdir '" + lawn + "' && ffmpeg -i '" + video
                + "' -qscale:v 2 '" + lawn + "/%04d.jpg'",
            video},
        {"--angle needs a value", "--angle"}, {"--output needs a value", frames, "--output"},
        {"--angle takes a number of degrees, such as 66, not abc.", frames, "--angle", "abc"},
        {"it is 5 to 135 degrees along", frames, "--angle", "179"}, {"5 to 135", frames, "--angle", "1"},
        {"Cannot use -x there", frames, "-x"},
        {"Cannot use out.jpg there: the folder of frames is the one name without an option. To save the panorama as"
                + " out.jpg, write --output out.jpg.",
            frames, "out.jpg"},
        {"The panorama is a JPEG, so it cannot be saved as " + folder + "/x.png: give it a name that ends in .jpg.",
            frames, "--output", folder + "/x.png"},
        {"Cannot write " + folder + "/no/x.jpg: No such file or directory.", frames, "--output", folder + "/no/x.jpg"},
        {"Cannot write " + folder + ": Is a directory.", frames, "--output", folder}};
    for (String[] complaintAndArguments : cases) {
      String refused = Check.temporary("refused.jpg");
      List<String> arguments = new ArrayList<>(List.of("--output", refused));
      arguments.addAll(List.of(complaintAndArguments).subList(1, complaintAndArguments.length));
      Check.Result result = demo(arguments.toArray(new String[0]));
      Check.that(
          result.exitCode() == 1 && result.output().lines().filter(line -> !line.startsWith("Skipping")).count() == 1,
          result);
      Check.that(lastLineOf(result).contains(complaintAndArguments[0]), result);
      Check.that(Files.notExists(Path.of(refused)) && new File(folder).list().length == 0, refused);
    }
  }

  /**
   * On a full disk, the old panorama stays, and the line says why: before the sweep when not a byte fits, else after
   * it. Mounting the disk needs the right to; without it, there is nothing to check.
   */
  public static void aFullDiskIsNamedAndCostsNoFile() throws Exception {
    Path disk = Files.createDirectory(Path.of(Check.temporary("disk")));
    if (Check.run(List.of("mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", disk.toString())).exitCode() != 0) {
      return;
    }
    try {
      Path output = disk.resolve("panorama.jpg"), filler = disk.resolve("filler");
      byte[] old = Camera.jpegOf(Capture.FRAME);
      Files.write(output, old);
      String frames = folderOf("full", sweep(13, i -> i * -3));
      for (int free : new int[] {0, 8192}) {
        Files.write(filler, new byte[64 * 1024 - (old.length + 4095) / 4096 * 4096 - free]);
        Check.Result result = demo(frames, "--angle", "61", "--output", output.toString());
        Check.that(result.exitCode() == 1 && result.output().contains("sweeping left") == (free > 0), result);
        Check.that(lastLineOf(result).startsWith("Cannot write " + output + ": No space left on device"), result);
        Check.equal(Check.read(output.toString()), old);
        Check.equal(
            List.of(new File(disk.toString()).list()).stream().sorted().toList(), List.of("filler", "panorama.jpg"));
      }
    } finally {
      Check.run(List.of("umount", disk.toString()));
    }
  }

  /** A failure of the library gets the names of its status. */
  public static void aFailureNamesItsStatus() throws Exception {
    byte[] deep = Camera.jpegOf(Capture.FRAME);
    for (int at = 2;; at += 2 + ((deep[at + 2] & 0xFF) << 8 | deep[at + 3] & 0xFF)) {
      if ((deep[at + 1] & 0xFF) == 0xC0) {
        deep[at + 4] = 12; // Bits a sample, where a baseline JPEG has 8.
        break;
      }
    }
    Check.Result result = demo(folderOf("deep", deep, Camera.jpegOf(Capture.FRAME)));
    Check.that(result.exitCode() == 1 && lastLineOf(result).matches("Cannot decode .*0.jpg \\([A-Z]+, 0x8.*"), result);
  }
}
