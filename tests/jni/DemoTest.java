import static com.norvik.camera2.lib.WideCapture.*;

import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;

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

  public static void aSweepToTheLeftIsSaved() throws Exception {
    byte[][] frames = new byte[13][];
    for (int i = 0; i < frames.length; i++) {
      frames[i] = Camera.jpegOf(Camera.shoot(-3 * i, false));
    }
    Check.Result result = demo(folderOf("left", frames), "--angle", "61");
    Check.that(result.exitCode() == 0 && result.output().contains("sweeping left"), result);
    Check.Picture saved = Check.djpeg(Check.temporary("out.jpg"));
    Check.that(saved.width() > 448 && saved.width() <= 512, saved.width());
    Check.that(result.output().contains(saved.width() + " x " + saved.height()), result);
  }

  public static void aSweepEndsWhereThePanoramaDoes() throws Exception {
    byte[][] frames = new byte[40][];
    for (int i = 0; i < frames.length; i++) {
      frames[i] = Camera.jpegOf(Camera.shoot(5 * i, false));
    }
    Check.Result result = demo(folderOf("long", frames), "--angle", "61");
    Check.that(result.exitCode() == 0 && result.output().matches("(?s).*3[78] of 40: the panorama ends.*"), result);
  }

  public static void whatCannotBeUsedGetsOneLine() throws Exception {
    byte[] jpeg = Camera.jpegOf(Capture.FRAME);
    String other = Check.temporary("other.jpg");
    Check.ok(nativeSaveJpeg(other, -1, Capture.FRAME, FORMAT_NV21, 160, 120, 1));
    String[][] cases = {{folderOf("empty"), "no JPEG files"},
        {folderOf("cut", jpeg, Arrays.copyOf(jpeg, jpeg.length / 2)), "1.jpg is broken"},
        {folderOf("mixed", jpeg, Check.read(other)), "1.jpg is 160 x 120"}, {"--angle", "--help"}};
    for (String[] argumentAndComplaint : cases) {
      Check.Result result = demo(argumentAndComplaint[0]);
      Check.that(result.exitCode() == 1 && result.output().lines().count() == 1, result);
      Check.that(result.output().contains(argumentAndComplaint[1]), result);
    }
  }
}
