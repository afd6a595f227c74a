/*
 * Checks the streams of the JPEG library against plain byte vectors, in-memory streams and the
 * bytes found on disk. The fixture puts counting wrappers around the default file callbacks, so a
 * test can check both the data and how many callbacks it cost. Reading tests replay random seeks
 * and reads against a known vector, while writing tests send the same operations to a file and to
 * memory and compare the two after closing. The last test replaces the seek callback to see what
 * an access does when the file can't be moved.
 */
#include "core/kvr_sqc_allocation.h"
#include "jpeg/stream/file.h"
#include "jpeg/stream/file_stream.h"
#include "jpeg/stream/std_files.h"
#include "support/failing_files.h"
#include "support/memory_streams.h"
#include "support/random.h"
#include "support/test_env.h"

namespace {

// The default callbacks, with their calls counted.
struct Streams : testing::Test {
  Streams() {
    // The defaults are copied first, as this assignment would overwrite the user pointer and the
    // four wrappers set below.
    env.callbacks = kvr_sqc_IF_StillCodec_STD_CALLBACK;
    env.callbacks.user = this;
    env.callbacks.open = counted<&Streams::opens, kvr_sqc_IF_stdOpen>;
    env.callbacks.read = counted<&Streams::reads, kvr_sqc_IF_stdRead>;
    env.callbacks.write = counted<&Streams::writes, kvr_sqc_IF_stdWrite>;
    env.callbacks.seek = counted<&Streams::seeks, kvr_sqc_IF_stdSeek>;
  }

  // The counter and the wrapped callback are template arguments, so each instance is a plain
  // function that fits a callback slot. Its only state comes through user, which must point to the
  // fixture; the cast relies on that.
  template <int Streams::*counter, auto callback, class... Arguments>
  static std::invoke_result_t<decltype(callback), void*, Arguments...> counted(void* user, Arguments... arguments) {
    ++(static_cast<Streams*>(user)->*counter);
    return callback(user, arguments...);
  }

  // Works from wherever the stream stands, so it can follow a change of buffer or mode without a
  // rewind. Seeks may land up to 50 bytes past the end, where position is clamped to the file size
  // and the expected read is empty.
  void expectRandomReads(kvr_sqc_IStream* stream, const Bytes& file) {
    for (int step = 0; step < 200; ++step) {
      if (random.chance(0.4)) stream->seek(stream, random.between(0, file.size() + 50));
      const size_t position = std::min<size_t>(stream->tell(stream), file.size());
      Bytes bytes(random.between(0, random.chance(0.8) ? 300 : 40000));
      const size_t expected = std::min(bytes.size(), file.size() - position);
      // Cutting the vector to the returned count makes a short read fail the comparison by its
      // length, not only by its contents.
      bytes.resize(stream->read(stream, bytes.data(), bytes.size()));
      ASSERT_EQ(bytes, Bytes(file.begin() + position, file.begin() + position + expected));
    }
  }

  CodecTestEnv env{1 << 20};
  const TemporaryFolder folder;
  const std::string path = folder / "file";
  Random random;
  int opens = 0, reads = 0, writes = 0, seeks = 0;
};

TEST_F(Streams, ValuesKeepTheirByteOrderAndShortTransfersAreReported) {
  BytesOut out(&env, 29);
  EXPECT_EQ(kvr_sqc_OStream_write16BE(&out, 0x0102) | kvr_sqc_OStream_write16LE(&out, 0x0403), kOk);
  EXPECT_EQ(kvr_sqc_OStream_write32BE(&out, 0x05060708) | kvr_sqc_OStream_write32LE(&out, 0x0C0B0A09), kOk);
  EXPECT_EQ(kvr_sqc_OStream_write64BE(&out, 0x0D0E0F1011121314) | kvr_sqc_OStream_write64LE(&out, 0x1C1B1A1918171615),
            kOk);
  EXPECT_EQ(out.error, kOk);
  // The six values above take 28 of the 29 bytes, so only the high byte 0x1D fits. It is stored
  // all the same, which the loop below confirms at index 28.
  EXPECT_EQ(kvr_sqc_OStream_write16BE(&out, 0x1D1E), kErrorData);
  EXPECT_EQ(out.error, kErrorData);
  EXPECT_EQ(out.seek(&out, 30), kErrorData);
  for (int index = 0; index < 29; ++index) EXPECT_EQ(out.written()[index], index + 1);

  BytesIn in(out.written());
  const auto next = [&in]<class T>(LibraryStatus (*read)(kvr_sqc_IStream*, T*), LibraryStatus status = kOk) {
    T value;
    EXPECT_EQ(read(&in, &value), status);
    return value;
  };
  EXPECT_EQ(next(kvr_sqc_IStream_read16LE), 0x0201);
  EXPECT_EQ(next(kvr_sqc_IStream_read16BE), 0x0304);
  EXPECT_EQ(next(kvr_sqc_IStream_read32LE), 0x08070605u);
  EXPECT_EQ(next(kvr_sqc_IStream_read32BE), 0x090A0B0Cu);
  EXPECT_EQ(next(kvr_sqc_IStream_read64LE), 0x14131211100F0E0Du);
  EXPECT_EQ(next(kvr_sqc_IStream_read64BE), 0x15161718191A1B1Cu);
  // One byte is left: it becomes the high half, the missing low half reads as zero, and the reader
  // must store this value even though it reports an error.
  EXPECT_EQ(next(kvr_sqc_IStream_read16BE, kErrorData), 0x1D00);
  // A seek past the end stops at the end, here 29.
  in.seek(&in, 1000);
  EXPECT_EQ(in.tell(&in), 29u);
}

TEST_F(Streams, AFileReadsTheSameInEveryMode) {
  const Bytes file = random.bytes(150000);
  writeFile(path, file);
  Scoped<kvr_sqc_IStreamFile> stream(&env);
  EXPECT_EQ(stream.open(&stream, (folder / "missing").c_str()), kErrorData);
  EXPECT_EQ(stream.open(&stream, (folder / "missing").c_str()), kErrorData);
  EXPECT_EQ(stream.seek(&stream, 0), kErrorData);
  ASSERT_EQ(stream.open(&stream, path.c_str()), kOk);
  expectRandomReads(&stream, file);
  ASSERT_EQ(stream.open(&stream, path.c_str()), kOk);
  EXPECT_EQ(stream.tell(&stream), 0u);
  // Four calls of open so far, but three reach the callback. The last names the file that is
  // already open and must still leave the position at 0.
  EXPECT_EQ(opens, 3);
  ASSERT_EQ(kvr_sqc_IStreamFile_setBufferSize(&stream, 100), kOk);
  expectRandomReads(&stream, file);

  Bytes block(200000);
  // While the stream is open in normal mode, it refuses a caller's block and an ordinary mode
  // change; only the forced change is accepted.
  EXPECT_EQ(kvr_sqc_IStreamFile_setBuffer(&stream, block.data(), block.size()), kErrorState);
  EXPECT_EQ(kvr_sqc_IStreamFile_setMode(&stream, FileReadMode::kCompound), kErrorState);
  ASSERT_EQ(kvr_sqc_IStreamFile_changeModeForce(&stream, FileReadMode::kCompound), kOk);
  // No block at all, one smaller than the 150000-byte file, and one that holds it whole must give
  // the same bytes.
  for (const uint32_t capacity : {0, 70000, 200000}) {
    ASSERT_EQ(kvr_sqc_IStreamFile_setBuffer(&stream, block.data(), capacity), kOk);
    expectRandomReads(&stream, file);
  }
  // The whole file is in the block by now.
  reads = 0;
  stream.seek(&stream, 0);
  Bytes whole(file.size());
  EXPECT_EQ(kvr_sqc_IStream_readExactly(&stream, whole.data(), whole.size()), kOk);
  EXPECT_EQ(reads, 0);
  ASSERT_EQ(kvr_sqc_IStreamFile_changeModeForce(&stream, FileReadMode::kNormal), kOk);
  expectRandomReads(&stream, file);

  // A mode that is chosen while the stream is closed brings the usual buffer back, and needs its block to open.
  ASSERT_EQ(stream.close(&stream), kOk);
  ASSERT_EQ(kvr_sqc_IStreamFile_setMode(&stream, FileReadMode::kCompound), kOk);
  EXPECT_EQ(kvr_sqc_IStreamFile_getBufferSize(&stream), kFileBufferSize);
  EXPECT_EQ(stream.open(&stream, path.c_str()), kErrorState);
  ASSERT_EQ(kvr_sqc_IStreamFile_setBuffer(&stream, block.data(), 70000), kOk);
  ASSERT_EQ(stream.open(&stream, path.c_str()), kOk);
  expectRandomReads(&stream, file);
}

TEST_F(Streams, RandomWritesAndSeeksGiveWhatMemoryGives) {
  for (const uint32_t capacity : {1u, 64u, kFileBufferSize}) {
    Scoped<kvr_sqc_OStreamFile> file(&env);
    BytesOut memory(&env, 1 << 20);
    kvr_sqc_OStreamFile_setBufferSize(&file, capacity, false);
    ASSERT_EQ(file.open(&file, path.c_str()), kOk);
    for (int step = 0; step < 300; ++step) {
      // Mostly appends; otherwise moves up to 200 bytes back, stopping at 0, or a little ahead,
      // which can leave a gap past the end that both streams must fill alike. Taken once, before
      // either stream moves.
      const uint32_t position =
          random.chance(0.3) ? std::max<int>(memory.tell(&memory) + random.between(-200, 20), 0) : memory.tell(&memory);
      const Bytes bytes = random.bytes(random.between(1, random.chance(0.95) ? 150 : 20000));
      for (kvr_sqc_OStream* stream : std::initializer_list<kvr_sqc_OStream*>{&file, &memory}) {
        ASSERT_EQ(stream->seek(stream, position) | kvr_sqc_OStream_writeExactly(stream, bytes.data(), bytes.size()),
                  kOk);
      }
    }
    // Closing comes before the comparison because written bytes may still be in the buffer.
    ASSERT_EQ(file.close(&file), kOk);
    EXPECT_EQ(readFile(path), memory.written());
  }
}

TEST_F(Streams, APatchInsideTheBufferCostsNoCall) {
  Scoped<kvr_sqc_OStreamFile> file(&env);
  ASSERT_EQ(file.open(&file, path.c_str()), kOk);
  file.write(&file, random.bytes(100).data(), 100);
  file.seek(&file, 10);
  kvr_sqc_OStream_write32BE(&file, 1);
  EXPECT_EQ(file.close(&file), kOk);
  // The patch covers bytes 10 to 13 of the 100 still buffered, so everything leaves in one write
  // on closing.
  EXPECT_EQ(std::pair(writes, seeks), std::pair(1, 0));
}

TEST_F(Streams, AWholeBufferIsHandedOverAndMemoryIsSavedOnce) {
  Scoped<kvr_sqc_OStreamFile> file(&env);
  kvr_sqc_OStreamFile_setBufferSize(&file, 5, true);
  ASSERT_EQ(file.open(&file, path.c_str()), kOk);
  EXPECT_TRUE(failed(file.seek(&file, 6)));
  // Skipping to 2 leaves two zero bytes ahead of 01 02. With 4 of 5 bytes used, "ab" doesn't fit
  // and none of it is taken.
  EXPECT_EQ(file.seek(&file, 2) | kvr_sqc_OStream_write16BE(&file, 0x0102), kOk);
  EXPECT_EQ(file.write(&file, "ab", 2), 0u);
  uint8_t* buffer;
  uint32_t size;
  // The earlier failure is reported here, yet the four good bytes are still handed over, and the
  // caller must release them.
  EXPECT_EQ(kvr_sqc_OStreamFile_closeAndProcessBuffer(&file, &buffer, &size), kErrorData);
  EXPECT_EQ(Bytes(buffer, buffer + size), hexBytes("00 00 01 02"));
  kvr_sqc_release(&env, buffer);
  EXPECT_EQ(opens, 0);

  BytesOut memory(&env);
  EXPECT_EQ(memory.sync(&memory), kErrorState);
  ASSERT_EQ(memory.open(&memory, path.c_str()), kOk);
  kvr_sqc_OStream_write32BE(&memory, 0x01020304);
  // Saving must cover all four bytes, not just those before the position.
  memory.seek(&memory, 1);
  EXPECT_EQ(memory.sync(&memory), kOk);
  EXPECT_EQ(memory.sync(&memory), kErrorState);
  EXPECT_EQ(readFile(path), hexBytes("01 02 03 04"));
  // One that fails as the file is closed leaves the file as it was.
  ASSERT_EQ(memory.open(&memory, path.c_str()), kOk);
  kvr_sqc_OStream_write32BE(&memory, 0x05060708);
  {
    // The inner block ends this object's life before the file is read back.
    const FailingFiles failing(FileFailure::kClose);
    EXPECT_EQ(memory.sync(&memory), kErrorData);
  }
  EXPECT_EQ(readFile(path), hexBytes("01 02 03 04"));
}

// As on a pipe: an access elsewhere than where the file stands fails, and the file keeps its place.
TEST_F(Streams, AnAccessWhoseSeekFailsFailsAndMovesNothing) {
  env.callbacks.seek = [](void*, void*, uint32_t) { return -1; };
  writeFile(path, hexBytes("01 02 03 04 05 06"));
  jpeg::File file(&env);
  ASSERT_EQ(file.open(path.c_str(), "rb"), kOk);
  Bytes bytes(2);
  EXPECT_EQ(file.readAt(0, bytes.data(), 2), 2u);
  // The file stands at 2 after the first read, so offset 4 needs the failing seek, while offset 2
  // afterwards needs none.
  EXPECT_EQ(file.readAt(4, bytes.data(), 2), 0u);
  EXPECT_EQ(file.readAt(2, bytes.data(), 2), 2u);
  EXPECT_EQ(bytes, hexBytes("03 04"));

  ASSERT_EQ(file.open(path.c_str(), "wb"), kOk);
  EXPECT_TRUE(file.writeAt(0, "ab", 2));
  EXPECT_FALSE(file.writeAt(4, "cd", 2));
  EXPECT_TRUE(file.writeAt(2, "ef", 2));
  EXPECT_TRUE(file.close());
  file.destroy();
  EXPECT_EQ(readFile(path), Bytes({'a', 'b', 'e', 'f'}));
}

}  // namespace
