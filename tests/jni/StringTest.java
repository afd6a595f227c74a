import static com.norvik.camera2.lib.WideCapture.*;

import com.norvik.camera2.lib.WideCapture.Param;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.List;
import java.util.stream.Stream;

/** Java's strings reach file names and the gallery packet as the characters that they hold. */
final class StringTest {
  private static final int WIDTH = 64, HEIGHT = 48;
  private static final byte[] PIXELS = new byte[WIDTH * HEIGHT * 3 / 2];
  private static final String EMOJI = "\uD83D\uDE00", LAST_PLANE = "\uDBFF\uDFFF";
  private static int folders;

  /** A new folder, so that its listing shows what a call made there. */
  private static Path folder() throws Exception {
    return Files.createDirectory(Path.of(Check.temporary("folder" + folders++)));
  }

  private static List<String> namesIn(Path folder) throws Exception {
    try (Stream<Path> files = Files.list(folder)) {
      return files.map(file -> file.getFileName().toString()).toList();
    }
  }

  public static void aPathNamesExactlyTheFileThatJavaNames() throws Exception {
    // The name given, and the name of the file; a surrogate without its other half stands for U+FFFD.
    String[][] names = {{EMOJI + ".jpg", EMOJI + ".jpg"}, {"\u00e9\u65e5" + LAST_PLANE, "\u00e9\u65e5" + LAST_PLANE},
        {"a\uD83D.jpg", "a\uFFFD.jpg"}, {"\uDE00" + EMOJI, "\uFFFD" + EMOJI}, {"end\uD83D", "end\uFFFD"},
        {"\uDE00\uD83D", "\uFFFD\uFFFD"}};
    Check.equal(System.getProperty("sun.jnu.encoding"), "UTF-8");
    for (String[] name : names) {
      Path folder = folder();
      String path = folder + "/" + name[0];
      Check.ok(nativeSaveJpeg(path, -1, PIXELS, FORMAT_NV21, WIDTH, HEIGHT, 1));
      Check.equal(namesIn(folder), List.of(name[1]));
      Check.ok(nativeDecodeJpeg(path, new byte[PIXELS.length], FORMAT_NV21, WIDTH, HEIGHT));
    }
    Path folder = folder();
    try (Capture capture = Capture.ofOneStill()) {
      Check.ok(capture.save(folder + "/" + EMOJI + ".jpg", -1, new int[] {0, 0, 64, 64}));
    }
    Check.that(Files.exists(folder.resolve(EMOJI + ".jpg")), namesIn(folder));
  }

  /** A date is digits and signs of ASCII; others that look like them are not. */
  public static void datesKeepTheirCharactersAndNoOthersPass() throws Exception {
    String path = Check.temporary("dates.jpg");
    String first = "2014-03-25T17:14:14.25+01:00", last = "2014-03";
    try (Capture capture = Capture.ofOneStill()) {
      Check.ok(nativeSaveOutputJpeg(capture.handle, path, -1, 0, 0, 64, 64, 1, first, last, false, true));
      for (String other :
          List.of("March " + EMOJI + " 2014", "\uFF12\uFF10\uFF11\uFF14", "2014\u201203", "2014-03\uD83D")) {
        Check.status(
            nativeSaveOutputJpeg(capture.handle, path, -1, 0, 0, 64, 64, 1, first, other, false, true), ERROR_ARGUMENT);
      }
    }
    String packet = new String(Check.read(path), StandardCharsets.ISO_8859_1);
    Check.that(packet.contains("FirstPhotoDate=\"" + first + "\"") && packet.contains("LastPhotoDate=\"" + last + "\""),
        "The packet has the dates as they were given");
    // exiftool reads them as dates, and shows them in its own form.
    Check.equal(
        Check.tool("exiftool -s3 -FirstPhotoDate -LastPhotoDate", path), "2014:03:25 17:14:14.25+01:00\n2014:03\n");
  }

  /** Cut at U+0000, a path would name another file and a date would lose its end. */
  public static void aStringHoldingNulIsRefused() throws Exception {
    Path folder = folder();
    String nul = folder + "/a\0b.jpg", descriptorFile = folder + "/descriptor", good = folder + "/good.jpg";
    int fd = Check.openDescriptor(descriptorFile);
    Check.status(nativeSaveJpeg(nul, fd, PIXELS, FORMAT_NV21, WIDTH, HEIGHT, 1), ERROR_ARGUMENT);
    Check.that(Check.isOpen(fd, descriptorFile), "A path leaves the descriptor alone, even one that is refused");
    Check.status(nativeSaveJpeg(null, fd, PIXELS, FORMAT_NV21 + "\0", WIDTH, HEIGHT, 1), ERROR_ARGUMENT);
    Check.that(!Check.isOpen(fd, descriptorFile), "A descriptor that is the target is closed after a refusal");
    Check.status(nativeSaveJpeg(good, -1, PIXELS, FORMAT_NV21 + "\0", WIDTH, HEIGHT, 1), ERROR_ARGUMENT);
    Check.ok(nativeSaveJpeg(good, -1, PIXELS, FORMAT_NV21, WIDTH, HEIGHT, 1));
    Check.status(
        nativeDecodeJpeg(good + "\0.png", new byte[PIXELS.length], FORMAT_NV21, WIDTH, HEIGHT), ERROR_ARGUMENT);
    Check.status(nativeDecodeJpeg(good, new byte[PIXELS.length], FORMAT_NV21 + "\0", WIDTH, HEIGHT), ERROR_ARGUMENT);
    try (Capture capture = Capture.ofOneStill()) {
      String[][] strings = {{nul, "", ""}, {null, "2014\0", ""}, {null, "", "\0"}};
      for (String[] s : strings) {
        String path = s[0] == null ? folder + "/panorama.jpg" : s[0];
        Check.status(
            nativeSaveOutputJpeg(capture.handle, path, -1, 0, 0, 64, 64, 1, s[1], s[2], false, true), ERROR_ARGUMENT);
      }
    }
    Check.equal(namesIn(folder).stream().sorted().toList(), List.of("descriptor", "good.jpg"));
    Check.equal(Check.read(descriptorFile).length, 0);

    for (String format : List.of(FORMAT_NV21 + "\0", "\0")) {
      Param param = Capture.param(DIRECTION_RIGHT);
      param.format = format;
      Check.status(nativeCalcImageSize(param, 120), ERROR_ARGUMENT);
      long handle = createNativeObject();
      Check.status(nativeInitialize(handle, param, new int[1]), ERROR_ARGUMENT);
      deleteNativeObject(handle);
    }
  }
}
