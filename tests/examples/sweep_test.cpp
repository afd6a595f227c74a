// examples/sweep.c as its user meets it: a folder of frames in, a JPEG out, read back with the codec.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "support/simulated_camera.h"
#include "support/test_codec.h"

namespace {

constexpr uint32_t kTagImageWidth = 256, kTagModel = 272, kTagOrientation = 274;
// Three degrees apart, 16 frames span 15 steps, or 45 degrees.
constexpr int kFrames = 16;

// The frames of a sweep to the left, three degrees apart, of which only the first has its own model.
LibraryStatus saveFrame(const std::string& path, int32_t width, int32_t height, double yaw, bool isFirst) {
  const SimulatedCamera camera{.width = width, .height = height};
  const CameraFrame frame = camera.shoot(pose(yaw));
  const CodecImage image(frame);
  TestCodec codec(image.encodeBufferSize());
  const std::string model = isFirst ? "First frame" : "Other frame";
  // The setter takes a pointer to the values. Each frame carries its own width in this tag, so a
  // panorama that merely copied the first frame's EXIF would show 640.
  const uint32_t side = width;
  KVR_TRY(setUpEncode(&codec, image, kCameraQuality, KAVRIN_FUNCTION_ENCODE_EXIF));
  // The count includes the terminating zero.
  KVR_TRY(kavrin_StillCodec_setExifTagAscii(&codec, KAVRIN_IFD_0TH, kTagModel, model.c_str(), model.size() + 1));
  KVR_TRY(kavrin_StillCodec_setExifTagUint32(&codec, KAVRIN_IFD_0TH, kTagImageWidth, &side, 1));
  KVR_TRY(kavrin_StillCodec_setOutputFile(&codec, path.c_str(), std::ssize(path)));
  return runJob(&codec);
}

// Into the folder "frames".
struct Sweep {
  int frames = kFrames, width = 640, height = 480;
  // Negative steps turn the camera left, positive ones right.
  double degreesPerFrame = -3;
};

void shootSweep(const TemporaryFolder& folder, const Sweep& sweep = {}) {
  std::filesystem::create_directory(folder / "frames");
  for (int i = 0; i < sweep.frames; ++i) {
    const std::string name = "frames/" + std::to_string(i + 1) + ".jpg";  // Without zeros: 10 comes after 9.
    // A failed ASSERT ends only this helper; the calling test goes on with the frames written so
    // far.
    ASSERT_EQ(saveFrame(folder / name, sweep.width, sweep.height, sweep.degreesPerFrame * i, i == 0), kOk) << name;
  }
}

// The macro has to be a string literal, since it is joined to the " " beside it.
CommandResult sweep(const std::string& arguments) { return runCommand(SWEEP_COMMAND " " + arguments); }

// A tag that cannot be read gives "(none)", so a failed comparison shows what was missing.
std::string textOf(kavrin_StillCodec* codec, StillCodecIfd ifd, uint32_t tag) {
  const void* values = nullptr;
  return kavrin_StillCodec_getExifTagAscii(codec, ifd, tag, &values, nullptr) == kOk ? static_cast<const char*>(values)
                                                                                     : "(none)";
}

// EXIF lets a tag such as the image width be stored in 16 or 32 bits, so both are tried. An absent
// tag gives 0, which the tests never expect.
uint32_t numberOf(kavrin_StillCodec* codec, StillCodecIfd ifd, uint32_t tag) {
  const void* values = nullptr;
  if (kavrin_StillCodec_getExifTagUint16(codec, ifd, tag, &values, nullptr) == kOk)
    return *static_cast<const uint16_t*>(values);
  return kavrin_StillCodec_getExifTagUint32(codec, ifd, tag, &values, nullptr) == kOk
             ? *static_cast<const uint32_t*>(values)
             : 0;
}

// The second APP1 segment, which follows the EXIF.
std::string xmpOf(kavrin_StillCodec* codec) {
  std::string segment(65537, '\0');
  // The size goes in as the room in the buffer and comes back as the number of bytes written, to
  // which the string is then cut. A JPEG segment's length is a 16-bit number, so the buffer holds
  // any segment whole.
  uint32_t size = segment.size();
  if (kavrin_StillCodec_getAppSegmentPartial(codec, 1, 1, segment.data(), &size, 0) != kOk) return "";
  segment.resize(size);
  return segment;
}

TEST(SweepExample, SavesThePanoramaWithTheFirstFramesExif) {
  TemporaryFolder folder;
  shootSweep(folder);
  // The slash binds before the plus, and the blanks inside the names separate the arguments:
  // FOLDER/frames, FOLDER/out.jpg and 61, the angle of view in degrees.
  const CommandResult result = sweep(folder / "frames " + folder / "out.jpg 61");
  ASSERT_TRUE(result.succeeded) << result.output;
  // The matches point into result.output, which has to stay alive and unchanged while they are
  // read.
  std::smatch size;
  ASSERT_TRUE(std::regex_search(result.output, size, std::regex("\nSaved .*out.jpg: (\\d+) x (\\d+) pixels")))
      << result.output;
  EXPECT_NE(result.output.find("sweeping left"), std::string::npos) << result.output;
  const uint32_t width = std::stoi(size[1]), height = std::stoi(size[2]);
  // As a rough guide, 640 pixels for 54 degrees make about 1170 for 54 + 45 degrees, between the
  // two bounds.
  EXPECT_GT(width, 1000u);  // A 45-degree sweep of a 54-degree-wide camera.
  EXPECT_LT(width, 1400u);
  EXPECT_GT(height, 300u);

  const std::string path = folder / "out.jpg";
  TestCodec codec;
  ASSERT_EQ(kavrin_StillCodec_setImageFormat(&codec, "YVU420_SEMIPLANAR"), kOk);
  // The job starts by reading the header and its tags; the pixels are decoded further down in the
  // same job, once the size is known and a buffer for it can be given.
  ASSERT_EQ(kavrin_StillCodec_setFunction(&codec, KAVRIN_FUNCTION_DECODE_EXIF), kOk);
  ASSERT_EQ(kavrin_StillCodec_setInputFile(&codec, path.c_str(), std::ssize(path)), kOk);
  ASSERT_EQ(kavrin_StillCodec_start(&codec), kOk);
  uint32_t jpegWidth = 0, jpegHeight = 0;
  EXPECT_EQ(kavrin_StillCodec_getImageSize(&codec, &jpegWidth, &jpegHeight), kOk);
  EXPECT_EQ(jpegWidth, width);
  EXPECT_EQ(jpegHeight, height);
  // The model has to come from the first frame, while the width must be the panorama's own.
  EXPECT_EQ(textOf(&codec, KAVRIN_IFD_0TH, kTagModel), "First frame");
  EXPECT_EQ(numberOf(&codec, KAVRIN_IFD_0TH, kTagImageWidth), width);
  EXPECT_EQ(numberOf(&codec, KAVRIN_IFD_0TH, kTagOrientation), 1u);
  uint32_t thumbnailTags = 0;
  EXPECT_EQ(kavrin_StillCodec_getExifTagCount(&codec, KAVRIN_IFD_1ST, &thumbnailTags), kOk);
  // The first IFD after the main one describes the thumbnail, so tags in it show that one was
  // saved.
  EXPECT_GT(thumbnailTags, 0u);
  const std::string xmp = xmpOf(&codec);
  EXPECT_NE(xmp.find("GPano:CroppedAreaImageWidthPixels=\"" + std::to_string(width) + "\""), std::string::npos) << xmp;
  EXPECT_NE(xmp.find("GPano:CroppedAreaImageHeightPixels=\"" + std::to_string(height) + "\""), std::string::npos);

  // The pixels decode whole.
  std::vector<uint8_t> pixels(size_t{width} * height * 3 / 2);
  const kavrin_ImageData image{static_cast<int32_t>(width),
                               static_cast<int32_t>(height),
                               {pixels.data(), pixels.data() + size_t{width} * height}};
  EXPECT_EQ(kavrin_StillCodec_setOutputImage(&codec, &image), kOk);
  EXPECT_EQ(kavrin_StillCodec_process(&codec), kOk);
  EXPECT_EQ(kavrin_StillCodec_stop(&codec), kOk);
  EXPECT_FALSE(std::filesystem::exists(path + ".part"));
}

// The frames past the panorama's end are left out, as the guidance says.
TEST(SweepExample, StopsWhereThePanoramaEnds) {
  TemporaryFolder folder;
  // 66 frames, 5 degrees apart, reach 325 degrees, further than the panorama goes.
  shootSweep(folder, {.frames = 66, .width = 320, .height = 240, .degreesPerFrame = 5});
  const CommandResult result = sweep(folder / "frames " + folder / "out.jpg 61");
  ASSERT_TRUE(result.succeeded) << result.output;
  std::smatch end;
  ASSERT_TRUE(std::regex_search(result.output, end, std::regex("\nFrame (\\d+) of 66: the panorama ends here\n")))
      << result.output;
  EXPECT_LT(std::stoi(end[1]), 66);
  // The search begins where the end was announced, so lines about earlier frames do not count.
  EXPECT_EQ(result.output.find(": still", end.position()), std::string::npos) << result.output;
}

// A frame cut short, one of another size and the panorama of an earlier run among the frames are skipped.
TEST(SweepExample, SkipsWhatItCannotUse) {
  TemporaryFolder folder;
  shootSweep(folder);
  const std::string frames = folder / "frames", out = folder / "frames/out.jpg";
  Bytes cut = readFile(frames + "/8.jpg");
  // Two thirds of the file keep its beginning, so it still looks like a JPEG but its data ends
  // early.
  cut.resize(cut.size() * 2 / 3);
  ASSERT_TRUE(writeFile(frames + "/8.jpg", cut));
  // The ninth frame would be at 8 * -3 = -24 degrees anyway, so its size is what sets it apart.
  ASSERT_EQ(saveFrame(frames + "/9.jpg", 320, 240, -24, false), kOk);

  // The output lies in the folder of the frames, so the second run finds it among its input.
  const CommandResult first = sweep(frames + " " + out + " 61");
  ASSERT_TRUE(first.succeeded) << first.output;
  EXPECT_NE(first.output.find("Skipping " + frames + "/8.jpg: it is cut short"), std::string::npos) << first.output;
  EXPECT_NE(first.output.find("Skipping " + frames + "/9.jpg: it is 320 x 240, but the first frame is 640 x 480."),
            std::string::npos);
  const Bytes saved = readFile(out);
  const CommandResult second = sweep(frames + " " + out + " 61");
  ASSERT_TRUE(second.succeeded) << second.output;
  EXPECT_NE(second.output.find("Skipping " + out + ": it is a panorama.\n"), std::string::npos) << second.output;
  // Equal bytes show that the earlier panorama did not enter the new one and that the same frames
  // give the same file.
  EXPECT_EQ(readFile(out), saved);

  // A frame is never overwritten.
  const Bytes frame = readFile(frames + "/1.jpg");
  const CommandResult onAFrame = sweep(frames + " " + frames + "/1.jpg 61");
  EXPECT_FALSE(onAFrame.succeeded);
  EXPECT_NE(onAFrame.output.find(frames + "/1.jpg is one of the frames.\n"), std::string::npos) << onAFrame.output;
  EXPECT_EQ(readFile(frames + "/1.jpg"), frame);
}

// Each refusal comes before the sweep, has one line besides the warnings, and writes nothing.
TEST(SweepExample, WhatCannotBeUsedGetsOneLine) {
  TemporaryFolder folder;
  std::filesystem::create_directories(folder / "empty");
  std::filesystem::create_directories(folder / "one");
  ASSERT_EQ(saveFrame(folder / "one/1.jpg", 640, 480, 0, true), kOk);
  // A hundred bytes of 0xFF have the name of a JPEG but cannot be read as one, which leaves this
  // folder a single usable frame.
  ASSERT_TRUE(writeFile(folder / "one/2.jpg", Bytes(100, 0xFF)));
  const std::string out = folder / "out.jpg";
  // The complaint is a part of the expected output. In the case that begins with 61 the arguments
  // are in the wrong order, so the output path lands where the angle belongs and is reported as no
  // angle.
  const struct {
    std::string arguments, complaint;
  } cases[] = {
      {folder / "empty " + out, folder / "empty has no JPEG files."},
      {folder / "one " + out, "Only 1 of the frames in " + folder / "one" + " can be read, too few for a sweep."},
      {folder / "none " + out, folder / "none is not a folder."},
      {"61 " + folder / "one " + out, out + " is no angle of view: the arguments are FOLDER OUTPUT.jpg [DEGREES], in"},
      {folder / "one " + folder / "x.png", "cannot be saved as " + folder / "x.png" + ": give it a name that ends in"},
      {folder / "one " + out + " 179", "No camera has an angle of view of 179"},
      {folder / "one " + folder / "no/x.jpg", "Cannot write " + folder / "no/x.jpg" + ": No such file or directory."},
      {folder / "one", "Usage: sweep FOLDER OUTPUT.jpg [DEGREES]"},
  };
  for (const auto& [arguments, complaint] : cases) {
    const CommandResult result = sweep(arguments);
    EXPECT_FALSE(result.succeeded) << arguments;
    EXPECT_NE(result.output.find(complaint), std::string::npos) << arguments << ":\n" << result.output;
    // Checked after each case, so a file left by one refusal is not put down to a later one.
    EXPECT_FALSE(std::filesystem::exists(out)) << arguments;
  }
}

// The save leaves no file of its own and touches no other, whether the run fails or not.
TEST(SweepExample, TheSaveTouchesNoOtherFile) {
  TemporaryFolder folder;
  shootSweep(folder);
  const std::string out = folder / "out.jpg";
  const Bytes users(1000, 7);
  // This file stands in for one that the user happens to keep under the output's name with ".part"
  // added; a run that fails and one that succeeds must both leave its bytes alone.
  ASSERT_TRUE(writeFile(out + ".part", users));
  EXPECT_FALSE(sweep(folder / "none " + out).succeeded);
  EXPECT_EQ(readFile(out + ".part"), users);
  const CommandResult result = sweep(folder / "frames " + out + " 61");
  ASSERT_TRUE(result.succeeded) << result.output;
  EXPECT_EQ(readFile(out + ".part"), users);
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder / "")) names.push_back(entry.path().filename());
  // A directory is listed in no particular order, so the names are sorted before they are
  // compared. The whole list is compared, so a leftover under any name would show.
  std::ranges::sort(names);
  EXPECT_EQ(names, (std::vector<std::string>{"frames", "out.jpg", "out.jpg.part"}));
}

// The codec takes no path of more than 511 bytes.
TEST(SweepExample, AFailureNamesItsStatusAndLeavesNoFile) {
  TemporaryFolder folder;
  shootSweep(folder);
  std::string deep = "deep";
  // Five names of 100 characters, with "deep" and the slashes, make 509; "/out.jpg" brings that to
  // 517, over the limit even before the temporary folder's own path. Each single name stays short
  // enough for common file systems, so the folders can be created.
  for (int i = 0; i < 5; ++i) deep += "/" + std::string(100, 'd');
  std::filesystem::create_directories(folder / deep);
  const std::string out = folder / deep + "/out.jpg";
  const CommandResult result = sweep(folder / "frames " + out + " 61");
  EXPECT_FALSE(result.succeeded);
  EXPECT_NE(result.output.find("Cannot write " + out + " (GENERAL, 0x80000000).\n"), std::string::npos)
      << result.output;
  // The folder was created empty, so this also catches a partly written file under another name.
  EXPECT_TRUE(std::filesystem::is_empty(folder / deep));
}

}  // namespace
