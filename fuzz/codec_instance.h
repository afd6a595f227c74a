// What the codec's fuzzers share.
#pragma once

#include <vector>

#include "core/status.h"
#include "kavrin/still_codec.h"
#include "require.h"

// One serves all inputs, since starting its threads would take longer than a job. A leak shows when it ends. It is the
// handle: pass `&codec`.
class CodecInstance : public kavrin_StillCodec {
 public:
  explicit CodecInstance(uint32_t bufferSize, const kavrin_StillCodecCallback& callbacks = {})
      : kavrin_StillCodec{}, buffer_(bufferSize) {
    require(kavrin_StillCodec_initialize(this, buffer_.data(), buffer_.size(), &callbacks) == kOk);
  }
  ~CodecInstance() { require(kavrin_StillCodec_finalize(this) == kOk); }

 private:
  std::vector<uint8_t> buffer_;
};
