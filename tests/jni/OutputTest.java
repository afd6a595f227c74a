import static com.norvik.camera2.lib.WideCapture.*;

import java.nio.ByteBuffer;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.function.ToIntBiFunction;

/** The crop, the mirror and the files, as djpeg and exiftool see them. */
final class OutputTest {
  private static final int[] CROP = {20, 20, 300, 220};

  public static void theCropIsEvenAndInsideThePanorama() throws Exception {
    try (Capture capture = Capture.ofOneStill()) {
      Check.Picture all = capture.crop(new int[] {Integer.MIN_VALUE, -7, Integer.MAX_VALUE, Integer.MAX_VALUE}, false);
      Check.equal(List.of(all.width(), all.height()), List.of(capture.param.dst_img_width, Camera.HEIGHT));
      int[] rect = {11, 3, 411, 204};
      Check.Picture crop = capture.crop(rect, false), mirrored = capture.crop(rect, true);
      Check.equal(List.of(crop.width(), crop.height()), List.of(400, 200));
      for (int y = 0; y < 300; y++) {
        boolean isLuma = y < 200;
        for (int x = 0; x < 400; x++) {
          Check.equal(crop.at(x, y), all.at(10 + x, isLuma ? 2 + y : all.height() + 1 + y - 200));
          Check.equal(mirrored.at(x, y), crop.at(isLuma ? 399 - x : (399 - x) ^ 1, y));
        }
      }
      Check.equal(capture.crop(rect, false).pixels(), mirrored.pixels());
    }
  }

  public static void theOtherFormatsAreCroppedMirroredAndSavedAsWell() throws Exception {
    int[] rect = {11, 3, 291, 204};
    Check.Picture nv21;
    try (Capture capture = Capture.ofOneStill()) {
      nv21 = capture.crop(rect, false);
    }
    for (String format : List.of("YUV422_YUYV", "YUV444_YUV", "RGB888")) {
      String path = Check.temporary(format + ".jpg");
      try (Capture capture = Capture.ofOneStill(format)) {
        Check.Picture crop = capture.crop(rect, false), mirrored = capture.crop(rect, true);
        Check.equal(List.of(crop.width(), crop.height()), List.of(280, 200));
        for (int y = 0; y < 200; y++) {
          for (int x = 0; x < 280; x++) {
            Check.equal(componentsOf(mirrored, format, x, y), componentsOf(crop, format, 279 - x, y));
          }
        }
        double distance = lumaOf(crop, format).distanceTo(nv21);
        Check.that(distance < 0.6, format + " shows what NV21 does: " + distance);
        Check.ok(capture.save(path, -1, rect));
        distance = Check.djpeg(path).distanceTo(lumaOf(mirrored, format));
        Check.that(distance < 1.5, format + " is saved: " + distance);
      }
    }
  }

  /** The Y, U and V or the R, G and B of a pixel in a format of one plane. */
  private static List<Integer> componentsOf(Check.Picture picture, String format, int x, int y) {
    byte[] pixels = picture.pixels();
    int at = y * picture.width() + x;
    if (format.equals("YUV422_YUYV")) {
      int pair = 2 * (at & ~1);
      return List.of(pixels[2 * at] & 0xFF, pixels[pair + 1] & 0xFF, pixels[pair + 3] & 0xFF);
    }
    return List.of(pixels[3 * at] & 0xFF, pixels[3 * at + 1] & 0xFF, pixels[3 * at + 2] & 0xFF);
  }

  private static Check.Picture lumaOf(Check.Picture picture, String format) {
    byte[] luma = new byte[picture.width() * picture.height()];
    for (int i = 0; i < luma.length; i++) {
      List<Integer> c = componentsOf(picture, format, i % picture.width(), i / picture.width());
      luma[i] = (byte) (format.equals("RGB888") ? Math.round(0.299 * c.get(0) + 0.587 * c.get(1) + 0.114 * c.get(2))
                                                : c.get(0));
    }
    return new Check.Picture(luma, picture.width(), picture.height());
  }

  public static void theFileHasTheCropAndTheSourcesTags() throws Exception {
    String source = Check.temporary("source.jpg"), path = Check.temporary("panorama.jpg");
    Files.write(Path.of(source), Camera.jpegOf(Capture.FRAME));
    Check.tool("exiftool -n -Make=Maker -Model=Seven -Orientation=3 -IFD0:ImageWidth=4000 -ExifImageHeight=3000"
            + " -ExposureCompensation=-0.5 -InteropIndex=R98 -GPSLatitude=60.5 -GPSLatitudeRef=N",
        source);
    try (Capture capture = Capture.ofOneStill()) {
      Check.Picture[] called = {null};
      setListener((pixels, width, height, flag) -> called[0] = new Check.Picture(pixels, width, height));
      Check.ok(nativeSetJpegForCopyingExif(capture.handle, withFirstIfd(List.of(new int[] {315, 4}))));
      Check.ok(nativeSetJpegForCopyingExif(capture.handle, Check.direct(Check.read(source))));
      Check.ok(nativeSaveOutputJpeg(
          capture.handle, path, -1, 20, 20, 300, 220, 6, "2014-03-25T17:14:14+01:00", null, true, true));
      Check.equal(called[0].pixels(), capture.crop(CROP, false).pixels());
      Check.that(Check.djpeg(path).distanceTo(called[0]) < 1.5, "The file is the mirrored crop");
    }
    String tags = Check.tool("exiftool -n -a -args -G1", path);
    for (String tag : List.of("IFD0:Make=Maker", "IFD0:Model=Seven", "IFD0:Orientation=6", "IFD0:ImageWidth=280",
             "ExifImageHeight=200", "ExposureCompensation=-0.5", "InteropIndex=R98", "GPS:GPSVersionID=2 3 0 0",
             "GPS:GPSLatitude=60.5", "GPano:CroppedAreaImageWidthPixels=280", "GPano:SourcePhotosCount=1",
             "GPano:FirstPhotoDate=2014:03:25 17:14:14+01:00")) {
      Check.that(tags.contains(tag + "\n"), tag + " is not among\n" + tags);
    }
    Check.that(!tags.contains("Orientation=3") && !tags.contains("Artist") && !tags.contains("Warning")
            && !tags.contains("LastPhotoDate"),
        tags);
    Check.that(asText(path).contains("\u00FF\u00E9\0\u002DQXNL"), "The postview segment is there");
    Check.tool("exiftool -b -ThumbnailImage -w thumbnail", path);
    Check.Picture thumbnail = Check.djpeg(Check.temporary("panorama.thumbnail"));
    Check.equal(List.of(thumbnail.width(), thumbnail.height()), List.of(160, 120));
  }

  public static void withoutASourceTheFileIsValidAndLongDatesKeepTheirPacket() throws Exception {
    String path = Check.temporary("bare.jpg"), undatedPath = Check.temporary("undated.jpg");
    String longPath = Check.temporary("long.jpg"), unsavedPath = Check.temporary("too-long.jpg");
    // Fractions of a second of any length, as long as the segment holds them.
    String date = "2014-03-25T17:14:14",
           text = date + "."
        + "1".repeat(2000),
           endless = date + "."
        + "1".repeat(33000);
    try (Capture capture = Capture.ofOneStill()) {
      Check.ok(nativeSaveOutputJpeg(capture.handle, path, -1, 20, 20, 300, 220, 1, date, date, false, true));
      Check.ok(nativeSaveOutputJpeg(capture.handle, undatedPath, -1, 20, 20, 300, 220, 1, null, "", false, true));
      Check.ok(nativeSaveOutputJpeg(capture.handle, longPath, -1, 20, 20, 300, 220, 1, text, text, false, true));
      Check.status(
          nativeSaveOutputJpeg(capture.handle, unsavedPath, -1, 20, 20, 300, 220, 1, endless, endless, false, true),
          ERROR_ARGUMENT);
    }
    Check.that(!Files.exists(Path.of(unsavedPath)), "A save without the packet it was asked for writes nothing");
    // The segments of the panorama's own are as they are meant to be, also without dates.
    for (String saved : List.of(path, undatedPath)) {
      Check.equal(Check.tool("exiftool -a -s3 -validate -warning", saved),
          "2 Warnings (all minor)\n[minor] Unknown APP9 'QXNL' segment\n[minor] XMP is missing xpacket wrapper\n");
    }
    Check.equal(Check.tool("exiftool -s3 -FirstPhotoDate -LastPhotoDate", longPath),
        (text.replace('-', ':').replace('T', ' ') + "\n").repeat(2));
  }

  /** Dates that are none of XMP's, and orientations that EXIF does not have, are refused before anything happens. */
  public static void valuesThatNoReaderTakesAreRefused() throws Exception {
    String path = Check.temporary("refused.jpg");
    int[] calls = {0};
    setListener((pixels, width, height, flag) -> calls[0]++);
    try (Capture capture = Capture.ofOneStill()) {
      byte[] unmirrored = capture.crop(CROP, false).pixels();
      String[][] dates = {{"yesterday", null}, {null, "2014-02-30"}, {"25.03.2014", "2014"},
          {"2014:03:25 17:14:14", null}, {"2014-03-25T17:14:14+0100", null}};
      for (String[] refused : dates) {
        Check.that(nativeSaveOutputJpeg(capture.handle, path, -1, 0, 0, 64, 64, 1, refused[0], refused[1], true, true)
                == ERROR_ARGUMENT,
            Arrays.toString(refused));
      }
      for (int orientation : new int[] {0, 9, -1, 0x10001}) {
        for (boolean metadata : new boolean[] {true, false}) {
          Check.status(
              nativeSaveOutputJpeg(capture.handle, path, -1, 0, 0, 64, 64, orientation, null, null, true, metadata),
              ERROR_ARGUMENT);
        }
        Check.status(nativeSaveJpeg(path, -1, new byte[6], FORMAT_NV21, 2, 2, orientation), ERROR_ARGUMENT);
      }
      Check.that(calls[0] == 0 && !Files.exists(Path.of(path)), "Nothing was handed over or saved");
      Check.equal(capture.crop(CROP, false).pixels(), unmirrored);
      // Without the packet the dates are not read.
      Check.ok(nativeSaveOutputJpeg(capture.handle, path, -1, 0, 0, 64, 64, 1, "yesterday", "today", false, false));

      for (int orientation = 1; orientation <= 8; orientation++) {
        Check.ok(nativeSaveOutputJpeg(capture.handle, path, -1, 0, 0, 64, 64, orientation, "2014-03-25T17:14:14.5Z",
            "2014-03-25T18:02-05:30", false, true));
        // exiftool reads the dates as dates, and shows them in its own form.
        Check.equal(Check.tool("exiftool -n -s3 -Orientation -FirstPhotoDate -LastPhotoDate", path),
            orientation + "\n2014:03:25 17:14:14.5Z\n2014:03:25 18:02-05:30\n");
      }
    }
    setListener(null);
  }

  private static String asText(String path) throws Exception {
    return new String(Check.read(path), "ISO-8859-1");
  }

  /** A JPEG whose 0th directory has texts of these tags and lengths, which all lie at the same place. */
  private static ByteBuffer withFirstIfd(List<int[]> entries) throws Exception {
    int directoryEnd = 14 + 12 * entries.size(), longest = entries.stream().mapToInt(e -> e[1]).max().getAsInt();
    byte[] jpeg = Camera.jpegOf(Capture.FRAME);
    int afterExif = 4 + ByteBuffer.wrap(jpeg).getChar(4);
    ByteBuffer file = ByteBuffer.allocateDirect(jpeg.length + 65536);
    file.putInt(0xFFD8FFE1).putChar((char) (8 + directoryEnd + longest)).put("Exif\0\0MM\0*".getBytes()).putInt(8);
    file.putChar((char) entries.size());
    for (int[] entry : entries) {
      file.putChar((char) entry[0]).putChar((char) 2).putInt(entry[1]).putInt(entry[1] > 4 ? directoryEnd : 0x41414100);
    }
    return file.putInt(0).put("x".repeat(longest).getBytes()).put(jpeg, afterExif, jpeg.length - afterExif);
  }

  public static void noTagOfTheSourceCostsThePanorama() throws Exception {
    int[] model = {272, 4};
    List<int[]> full = new ArrayList<>(List.of(model));
    for (int tag = 60000; full.size() < 64; tag++) {
      full.add(new int[] {tag, 4});
    }
    List<List<int[]>> sources =
        List.of(full, List.of(model, new int[] {272, 30000}), List.of(new int[] {513, 4}, new int[] {37500, 4}, model),
            List.of(new int[] {270, 65400}, model), List.of(new int[] {270, 57000}, model));
    List<String> command = new ArrayList<>(List.of("exiftool -q -a -s3 -n -Model -Orientation".split(" ")));
    try (Capture capture = Capture.ofOneStill()) {
      for (List<int[]> source : sources) {
        String path = Check.temporary("odd" + command.size() + ".jpg");
        Check.ok(nativeSetJpegForCopyingExif(capture.handle, withFirstIfd(source)));
        Check.ok(capture.save(path, -1, CROP));
        Check.djpeg(path);
        command.add(path);
      }
      Check.status(nativeSetJpegForCopyingExif(capture.handle, Check.direct(new byte[50])), ERROR_DATA);
      Check.ok(capture.save(Check.temporary("bare.jpg"), -1, CROP));
    }
    Check.equal(Check.run(command).output(), "AAA\n1\n".repeat(sources.size()));
  }

  public static void aDescriptorIsWrittenAndAlwaysClosed() throws Exception {
    String byPath = Check.temporary("path.jpg"), byDescriptor = Check.temporary("descriptor.jpg");
    try (Capture capture = Capture.ofOneStill()) {
      int fd = Check.openDescriptor(byDescriptor);
      Check.ok(capture.save(byPath, fd, CROP));
      Check.that(Check.isOpen(fd, byDescriptor), "A path leaves the descriptor alone");
      Check.ok(capture.save(null, fd, CROP));
      Check.that(!Check.isOpen(fd, byDescriptor), "It is closed after the save");
      Check.equal(Check.read(byDescriptor), Check.read(byPath));
      Check.that(!asText(byPath).contains("QXNL") && !asText(byPath).contains("GPano"), "No metadata was asked for");

      fd = Check.openDescriptor(byDescriptor);
      Check.status(capture.save(null, fd, new int[4]), ERROR_ARGUMENT);
      Check.that(!Check.isOpen(fd, byDescriptor), "It is closed after a refusal");
    }
  }

  /** The name that the bridge gives a descriptor is a file like any other, in the folder that the test runs in. */
  public static void aFileNamedLikeTheDescriptorsStandInIsAFile() throws Exception {
    String name = "_dummy4fd", other = Check.temporary("other.jpg");
    try (Capture capture = Capture.ofOneStill()) {
      List<ToIntBiFunction<String, Integer>> saves = List.of((path, fd)
                                                                 -> capture.save(path, fd, CROP),
          (path, fd) -> nativeSaveJpeg(path, fd, Capture.FRAME, FORMAT_NV21, Camera.WIDTH, Camera.HEIGHT, 1));
      for (ToIntBiFunction<String, Integer> save : saves) {
        for (boolean withDescriptor : new boolean[] {false, true}) {
          Files.deleteIfExists(Path.of(name));
          int fd = withDescriptor ? Check.openDescriptor(other) : -1;
          try {
            Check.ok(save.applyAsInt(name, fd));
            Check.equal(Check.djpeg(name).width(), Camera.WIDTH - (save == saves.get(0) ? 40 : 0));
            if (withDescriptor) {
              Check.that(Check.isOpen(fd, other), "A path leaves the descriptor alone");
              Check.equal(Files.size(Path.of(other)), 0L);
            }
          } finally {
            Files.deleteIfExists(Path.of(name));
            Files.deleteIfExists(Path.of(name + ".pgm"));
          }
        }
      }
    }
  }

  public static void aFileThatCannotBeWrittenIsReported() throws Exception {
    try (Capture capture = Capture.ofOneStill()) {
      // The tiny files are written only as the job ends.
      List<ToIntBiFunction<String, Integer>> saves = new ArrayList<>();
      saves.add((path, fd) -> capture.save(path, fd, CROP));
      saves.add((path, fd) -> capture.save(path, fd, new int[] {0, 0, 2, 2}));
      saves.add((path, fd) -> nativeSaveJpeg(path, fd, Capture.FRAME, FORMAT_NV21, Camera.WIDTH, Camera.HEIGHT, 1));
      saves.add((path, fd) -> nativeSaveJpeg(path, fd, Capture.FRAME, FORMAT_NV21, 2, 2, 1));
      for (ToIntBiFunction<String, Integer> save : saves) {
        Check.status(save.applyAsInt("/dev/full", -1), ERROR_DATA);
        Check.status(save.applyAsInt(null, Check.openDescriptor("/dev/full")), ERROR_DATA);
        Check.status(save.applyAsInt(Check.temporary("no/such.jpg"), -1), ERROR_DATA);
        Check.status(save.applyAsInt(null, -1), ERROR_DATA);
      }
    }
  }

  public static void aListenerThatThrowsOrFinishesEndsTheSave() throws Exception {
    String path = Check.temporary("unsaved.jpg");
    long handle = Capture.ofOneStill().handle;
    setListener((pixels, width, height, flag) -> { throw new IllegalStateException(); });
    try {
      nativeSaveOutputJpeg(handle, path, -1, 0, 0, 64, 64, 1, "", "", false, true);
      Check.that(false, "The exception reaches the caller");
    } catch (IllegalStateException expected) {
      Check.ok(nativeFinishShooting(handle, 0, 0, 64, 64, 0, false, false, false));
    }
    setListener((pixels, width, height, flag) -> nativeFinish(handle));
    Check.status(nativeSaveOutputJpeg(handle, path, -1, 0, 0, 64, 64, 1, "", "", false, true), ERROR_STATE);
    setListener(null);
    deleteNativeObject(handle);
    Check.that(!Files.exists(Path.of(path)), "Nothing was saved");
  }

  public static void aMirroredSaveThatFailsCanBeMadeAgain() throws Exception {
    String path = Check.temporary("retried.jpg");
    try (Capture capture = Capture.ofOneStill()) {
      Check.Picture plain = capture.crop(CROP, false);
      ToIntBiFunction<String, Boolean> save = (to, mirror)
          -> nativeSaveOutputJpeg(
              capture.handle, to, -1, CROP[0], CROP[1], CROP[2], CROP[3], 1, null, null, mirror, true);
      Check.status(save.applyAsInt("/dev/full", true), ERROR_DATA);
      Check.equal(capture.crop(CROP, false).pixels(), plain.pixels());
      setListener((pixels, width, height, flag) -> { throw new IllegalStateException(); });
      try {
        save.applyAsInt(path, true);
        Check.that(false, "The exception reaches the caller");
      } catch (IllegalStateException expected) {
        setListener(null);
      }
      Check.equal(capture.crop(CROP, false).pixels(), plain.pixels());
      Check.that(!Files.exists(Path.of(path)), "Nothing was saved");

      Check.ok(save.applyAsInt(path, true));
      Check.Picture mirrored = capture.crop(CROP, false), saved = Check.djpeg(path);
      Check.that(saved.distanceTo(mirrored) < 1.5 && saved.distanceTo(plain) > 10, "The retry saves the mirrored crop");
    }
  }

  /** Without a listener, the crop is not copied into Java's heap. */
  public static void noListenerCostsNoCopy() throws Exception {
    var threads = (com.sun.management.ThreadMXBean) java.lang.management.ManagementFactory.getThreadMXBean();
    try (Capture capture = Capture.ofOneStill()) {
      int bytes = (CROP[2] - CROP[0]) * (CROP[3] - CROP[1]) * 3 / 2;
      long[] taken = new long[2];
      for (int withListener = 0; withListener < 2; withListener++) {
        setListener(withListener == 1 ? (pixels, width, height, flag) -> {} : null);
        long before = threads.getCurrentThreadAllocatedBytes();
        Check.ok(capture.save(Check.temporary("copied.jpg"), -1, CROP));
        taken[withListener] = threads.getCurrentThreadAllocatedBytes() - before;
      }
      setListener(null);
      Check.that(taken[0] < bytes / 4 && taken[1] >= bytes, "Java's heap gave " + Arrays.toString(taken));
    }
  }

  public static void plainImagesOfEveryFormatAndOddSizesGoThereAndBack() throws Exception {
    record Case(String format, int width, int height, int bytes, int compared) {}
    String path = Check.temporary("plain.jpg");
    for (Case c : List.of(new Case(FORMAT_NV21, 64, 48, 4608, 4608), new Case("YUV420_SEMIPLANAR", 64, 47, 4608, 4544),
             new Case(FORMAT_NV21, 63, 47, 4608, 4544), new Case("YUV422_YUYV", 64, 47, 6016, 6016),
             new Case("YUV444_YUV", 63, 47, 8883, 8883), new Case("RGB888", 63, 47, 8883, 8883))) {
      byte[] pixels = new byte[c.bytes], back = new byte[c.bytes];
      Arrays.fill(pixels, 0, 64 * c.height, (byte) 90);
      Arrays.fill(pixels, 64 * c.height, c.bytes, (byte) 120);
      Check.ok(nativeSaveJpeg(null, Check.openDescriptor(path), pixels, c.format, c.width, c.height, 1));
      Check.Picture outside = Check.djpeg(path);
      Check.that(outside.width() == c.width && outside.height() == c.height && outside.at(0, 0) == 90, c);
      Check.ok(nativeDecodeJpeg(path, back, c.format, c.width, c.height));
      double distance = new Check.Picture(back, c.compared, 1).distanceTo(new Check.Picture(pixels, c.compared, 1));
      Check.that(distance < 1.5, c + ": " + distance);

      byte[] tooShort = new byte[c.bytes - 1];
      Check.status(nativeSaveJpeg(path, -1, tooShort, c.format, c.width, c.height, 1), ERROR_ARGUMENT);
      Check.status(nativeDecodeJpeg(path, tooShort, c.format, c.width, c.height), ERROR_ARGUMENT);
    }
  }
}
