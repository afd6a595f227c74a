import static com.norvik.camera2.lib.WideCapture.*;

import com.norvik.camera2.lib.WideCapture;
import com.norvik.camera2.lib.WideCapture.Face;
import com.norvik.camera2.lib.WideCapture.Param;
import java.io.File;
import java.lang.reflect.Array;
import java.lang.reflect.Method;
import java.nio.ByteBuffer;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Arrays;
import java.util.List;
import java.util.function.Consumer;

/** Bad arguments and calls out of order give a status, and lose nothing. */
final class MisuseTest {
  private static int call(String name, Object... arguments) throws Exception {
    return (int) Arrays.stream(WideCapture.class.getMethods())
        .filter(method -> method.getName().equals(name))
        .findAny()
        .get()
        .invoke(null, arguments);
  }

  public static void everyMethodRefusesAHandleThatItDidNotGiveAndSurvivesAnEmptyOne() throws Exception {
    long empty = createNativeObject(), deleted = createNativeObject();
    deleteNativeObject(deleted);
    ByteBuffer buffer = allocateBuffer(4096);
    long[] refused = {0, deleted, 1, empty + 8, getAddress(buffer), Long.MIN_VALUE};
    int tried = 0;
    for (Method method : WideCapture.class.getDeclaredMethods()) {
      if (method.getReturnType().equals(int.class) && method.getParameterTypes()[0].equals(long.class)) {
        Object[] zeros =
            Arrays.stream(method.getParameterTypes()).map(type -> Array.get(Array.newInstance(type, 1), 0)).toArray();
        for (long handle : refused) {
          zeros[0] = handle;
          Check.status(call(method.getName(), zeros), ERROR_GENERAL);
        }
        zeros[0] = empty;
        Check.that(call(method.getName(), zeros) < 0, method);
        tried++;
      }
    }
    Check.equal(tried, 27);
    for (long handle : refused) {
      deleteNativeObject(handle);
    }
    Check.ok(freeBuffer(buffer));
    deleteNativeObject(empty);
  }

  /** Null, and what is one too short or of the wrong kind. */
  private static List<Object> spoiled(Object good) {
    if (good instanceof ByteBuffer buffer) {
      int capacity = buffer.capacity();
      return Arrays.asList(null, ByteBuffer.allocate(capacity), ByteBuffer.allocateDirect(capacity - 1));
    }
    if (good.getClass().isArray()) {
      return Arrays.asList(null, Array.newInstance(good.getClass().componentType(), Array.getLength(good) - 1));
    }
    return good instanceof Number ? List.of() : Arrays.asList(null, good instanceof Param ? "no fields" : null);
  }

  public static void everyArgumentIsCheckedForNullAndLength() throws Exception {
    try (Capture capture = new Capture()) {
      long h = capture.handle;
      byte[] frame = Capture.FRAME, info = new byte[INFO_SIZE];
      ByteBuffer infoBuffer = Check.direct(info), oneByte = Check.direct(new byte[1]);
      int[] one = new int[1];
      // Each argument is just long enough.
      Object[][] calls = {{"nativeCalcImageSize", new Param(), 90.0}, {"nativeInitialize", h, capture.param, one},
          {"nativeAttachPreview", h, frame, 0, one, info, one, null},
          {"nativeAttachStillImage", h, new byte[1], 0, info}, {"nativeAttachStillImageExt", h, oneByte, 0, infoBuffer},
          {"nativeAttachStillImageRaw", h, Check.direct(frame), 0, infoBuffer},
          {"nativeGetBoundingRect", h, new int[4]}, {"nativeGetClippingRect", h, new int[4]},
          {"nativeGetCurrentDirection", h, one}, {"nativeGetGuidancePos", h, new int[7]},
          {"nativeGetImageSize", h, new int[2], new int[2]}, {"nativeSetAngleMatrix", h, new double[9], 0},
          {"nativeSetFaceRect", h, 1, new Face[] {new Face(0, 0, 9, 9)}}, {"nativeGetUsedHeapSize", h, one},
          {"nativeSetJpegForCopyingExif", h, oneByte}, {"nativeSaveJpeg", null, -1, new byte[6], FORMAT_NV21, 2, 2, 1},
          {"nativeDecodeJpeg", "none.jpg", new byte[6], FORMAT_NV21, 2, 2}};
      for (Object[] good : calls) {
        for (int i = 1; i < good.length; i++) {
          for (Object bad : good[i] == null ? List.of() : spoiled(good[i])) {
            Object[] arguments = Arrays.copyOfRange(good, 1, good.length);
            arguments[i - 1] = bad;
            Check.that(call((String) good[0], arguments) == ERROR_ARGUMENT, good[0] + " with " + bad + " at " + i);
          }
        }
      }
      Check.status(nativeSetFaceRect(h, 1, new Object[1]), ERROR_ARGUMENT);
      Check.status(nativeSetFaceRect(h, 1, new Object[] {"no fields"}), ERROR_ARGUMENT);
      // None of that has harmed the capture.
      Check.ok(Capture.RAW.attach(h, frame, capture.preview(frame, 0)));
    }
  }

  /** A frame is read as one of the Param's size, so an array of any other length is refused and counts for nothing. */
  public static void aPreviewArrayOfAnotherLengthIsRefused() throws Exception {
    try (Capture capture = new Capture()) {
      byte[] frame = Capture.FRAME;
      int[] id = {-2}, guidance = {-2};
      // The last holds a frame twice as wide and high.
      for (int length : new int[] {frame.length - 1, frame.length + 1, frame.length * 4}) {
        Check.status(nativeAttachPreview(
                         capture.handle, Arrays.copyOf(frame, length), 1, id, new byte[INFO_SIZE], guidance, null),
            ERROR_ARGUMENT);
      }
      Check.equal(List.of(id[0], guidance[0]), List.of(-2, -2));
      // None of them asked for a still.
      Check.equal(capture.preview(frame, 1), 0);
      Check.ok(Capture.RAW.attach(capture.handle, frame, 0) | nativeEnd(capture.handle));
    }
  }

  private static void expectRefusal(int status, Consumer<Param> spoil) {
    Param param = Capture.param(DIRECTION_RIGHT);
    spoil.accept(param);
    long handle = createNativeObject();
    int[] bufferSize = {0};
    Check.status(nativeInitialize(handle, param, bufferSize), status);
    Check.that(bufferSize[0] != 0 || param.format == null, "The size is reported all the same");
    Check.status(nativeStart(handle), ERROR_GENERAL);
    deleteNativeObject(handle);
  }

  public static void valuesOutOfRangeAreRefused() throws Exception {
    expectRefusal(ERROR_ARGUMENT, param -> param.format = null);
    expectRefusal(ERROR_ARGUMENT, param -> param.still_width = 0);
    expectRefusal(ERROR_ARGUMENT, param -> param.still_height = -240);
    expectRefusal(ERROR_UNSUPPORTED, param -> param.format = "RGBA8888");
    expectRefusal(ERROR_ARGUMENT, param -> param.use_threshold = 11);
    expectRefusal(ERROR_ARGUMENT, param -> param.dst_img_height = -2);
    expectRefusal(ERROR_ARGUMENT, param -> param.dst_img_width = Integer.MAX_VALUE);
    expectRefusal(ERROR_ARGUMENT, param -> param.preview_shrink_ratio = 0);
    // 16:9 stills of a 4:3 preview, and an odd width that NV21 halves.
    expectRefusal(ERROR_ARGUMENT, param -> param.still_height = param.still_width * 9 / 16);
    expectRefusal(ERROR_ARGUMENT, param -> param.preview_width = param.still_width = Camera.WIDTH + 1);

    try (Capture capture = Capture.ofOneStill()) {
      for (int[] rect : new int[][] {{0, 0, 1, 50}, {50, 50, 10, 10}, {-90, 0, 0, 50}, {0, 240, 50, 290},
               {Integer.MAX_VALUE, 0, Integer.MIN_VALUE, 50}}) {
        Check.status(capture.save(Check.temporary("empty.jpg"), -1, rect), ERROR_ARGUMENT);
      }
    }
    for (int side : new int[] {0, -2, Integer.MAX_VALUE}) {
      Check.status(nativeSaveJpeg(null, -1, new byte[6], FORMAT_NV21, side, side, 1), ERROR_ARGUMENT);
    }
    Check.status(nativeDecodeJpeg("none.jpg", new byte[6], "NV21", 2, 2), ERROR_UNSUPPORTED);
    Check.status(nativeDecodeJpeg("none.jpg", new byte[6], FORMAT_NV21, 2, 2), ERROR_DATA);
  }

  public static void buffersComeAndGo() {
    ByteBuffer buffer = allocateBuffer(100);
    Check.equal(buffer.capacity(), 100);
    Check.equal(getAddress(buffer.slice(7, 1)), getAddress(buffer) + 7);
    for (ByteBuffer other : List.of(buffer.slice(7, 1), buffer.slice(0, 50), ByteBuffer.allocateDirect(100))) {
      Check.status(freeBuffer(other), ERROR_ARGUMENT);
    }
    Check.ok(freeBuffer(buffer) | freeBuffer(allocateBuffer(0)));
    Check.status(freeBuffer(buffer), ERROR_ARGUMENT);
    Check.equal(allocateBuffer(-1), null);
    Check.equal(getAddress(null) | getAddress(ByteBuffer.allocate(1)), 0L);
    Check.status(freeBuffer(null), ERROR_ARGUMENT);
    Check.status(freeBuffer(ByteBuffer.allocate(1)), ERROR_ARGUMENT);
  }

  /** The save and the crop stop where the capture that they crop has gone, and the save saves nothing. */
  public static void aListenerThatFinishesDeletesOrRebuildsTheHandleEndsTheCall() throws Exception {
    String path = Check.temporary("unsaved.jpg");
    for (String action : List.of("finish", "delete", "rebuild")) {
      for (boolean saves : new boolean[] {false, true}) {
        Capture capture = Capture.ofOneStill();
        long h = capture.handle;
        int[] rebuilt = {-1};
        setListener((pixels, width, height, flag) -> {
          if (action.equals("finish")) {
            nativeFinish(h);
          } else if (action.equals("delete")) {
            deleteNativeObject(h);
          } else {
            rebuilt[0] = nativeInitialize(h, capture.param, new int[1]);
          }
        });
        int status = saves ? nativeSaveOutputJpeg(h, path, -1, 0, 0, 64, 64, 1, "", "", false, true)
                           : nativeFinishShooting(h, 0, 0, 64, 64, 0, false, true, true);
        setListener(null);
        Check.that(status == ERROR_STATE, action + (saves ? " in the save" : " in the crop"));
        Check.that(!Files.exists(Path.of(path)), "Nothing was saved");
        if (action.equals("rebuild")) {
          Check.ok(rebuilt[0] | nativeStart(h));
          Check.ok(Capture.RAW.attach(h, Capture.FRAME, capture.preview(Capture.FRAME, 0)));
        } else {
          Check.status(nativeStart(h), ERROR_GENERAL);
        }
        deleteNativeObject(h);
      }
    }
  }

  /** Until nativeEnd the panorama is not complete, and the library may still be drawing it. */
  public static void thePanoramaIsOnlyCroppedOrSavedAfterTheEnd() throws Exception {
    String path = Check.temporary("early.jpg");
    int[] calls = {0};
    setListener((pixels, width, height, flag) -> calls[0]++);
    long built = createNativeObject();
    Check.ok(nativeInitialize(built, Capture.param(DIRECTION_RIGHT), new int[1]));
    Check.status(nativeEnd(built), ERROR_STATE);
    try (Capture sweeping = new Capture()) {
      Check.ok(Capture.RAW.attach(sweeping.handle, Capture.FRAME, sweeping.preview(Capture.FRAME, 0)));
      for (long h : new long[] {built, sweeping.handle}) {
        Check.status(nativeSaveOutputJpeg(h, path, -1, 0, 0, 64, 64, 1, "", "", true, true), ERROR_STATE);
        Check.status(nativeFinishShooting(h, 0, 0, 64, 64, 0, true, true, true), ERROR_STATE);
      }
      Check.that(calls[0] == 0 && !Files.exists(Path.of(path)), "Nothing was handed over or saved");
      Check.ok(nativeEnd(sweeping.handle) | nativeFinishShooting(sweeping.handle, 0, 0, 64, 64, 0, false, true, true));
      Check.equal(calls[0], 1);
    }
    setListener(null);
    deleteNativeObject(built);
  }

  /** A capture with a refused still, which is saved, built anew while it runs, or just dropped. */
  private static void useACapture(int round, ByteBuffer jpeg) throws Exception {
    Capture capture = new Capture();
    ByteBuffer info = jpeg.slice(0, INFO_SIZE);
    Check.ok(nativeSetJpegForCopyingExif(capture.handle, jpeg));
    Check.status(nativeAttachStillImageExt(capture.handle, jpeg, 5, info), ERROR_GENERAL);
    Check.ok(nativeAttachStillImageExt(capture.handle, jpeg, capture.preview(Capture.FRAME, 0), info));
    if (round % 3 == 0) {
      Check.ok(
          nativeEnd(capture.handle) | capture.save(null, Check.openDescriptor("/dev/null"), new int[] {0, 0, 8, 8}));
      Check.ok(nativeFinish(capture.handle));
      Check.status(nativeFinish(capture.handle), ERROR_GENERAL);
    } else if (round % 3 == 1) {
      Check.ok(nativeInitialize(capture.handle, capture.param, new int[1]));
    }
    deleteNativeObject(capture.handle);
  }

  private static long statusField(String name) throws Exception {
    return Long.parseLong(Files.readString(Path.of("/proc/self/status")).split(name + ":\\s+")[1].split("\\s")[0]);
  }

  public static void fiftyCapturesLeaveNothingBehind() throws Exception {
    ByteBuffer jpeg = Check.direct(Camera.jpegOf(Capture.FRAME));
    for (int round = 0; round < 6; round++) {
      useACapture(round, jpeg);
    }
    long threads = statusField("Threads"), kilobytes = statusField("VmData");
    int descriptors = new File("/proc/self/fd").list().length;
    for (int round = 0; round < 50; round++) {
      useACapture(round, jpeg);
    }
    // The JVM has a few of its own that come and go.
    Check.that(statusField("Threads") < threads + 8, "Threads");
    Check.that(new File("/proc/self/fd").list().length < descriptors + 8, "Descriptors");
    // Losing one still in each round would make 5,600.
    long growth = statusField("VmData") - kilobytes;
    Check.that(growth < 4000, growth + " KB more memory");
  }
}
