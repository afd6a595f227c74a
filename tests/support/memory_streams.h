// The codec's memory streams over a test's own bytes. Each is the record: pass `&stream`.
#pragma once

#include "jpeg/stream/memory_stream.h"
#include "support/files.h"

class BytesIn : public Scoped<kvr_sqc_IStreamMemory> {
 public:
  explicit BytesIn(Bytes bytes) : Scoped(nullptr), bytes_(std::move(bytes)) {
    kvr_sqc_IStreamMemory_setMemory(this, bytes_.data(), bytes_.data() + bytes_.size());
  }

 private:
  Bytes bytes_;
};

class BytesOut : public Scoped<kvr_sqc_OStreamMemory> {
 public:
  explicit BytesOut(kvr_sqc_Env* environment, size_t capacity = 1 << 17) : Scoped(environment), block_(capacity) {
    kvr_sqc_OStreamMemory_setMemory(this, block_.data(), block_.data() + capacity);
  }

  Bytes written() const { return {start, highWater}; }

 private:
  Bytes block_;
};

// From text such as "FF D8 00".
inline Bytes hexBytes(const std::string& text) {
  Bytes bytes;
  for (size_t index = 0; index < text.size(); index += 3)
    bytes.push_back(std::stoi(text.substr(index, 2), nullptr, 16));
  return bytes;
}
