// Finds the markers in and after entropy-coded data, at the speed of a memory search.
#pragma once

#include <array>
#include <cstring>
#include <optional>

#include "jpeg/markers.h"
#include "jpeg/stream/stream.h"

namespace jpeg {

// It starts at the stream's position, and leaves the stream somewhere further on.
class MarkerFinder {
 public:
  explicit MarkerFinder(kvr_sqc_IStream* stream) : stream_(stream), bufferOffset_(stream->tell(stream)) {}

  // Empty at the end of the input.
  std::optional<uint8_t> nextMarker() {
    bool afterPrefix = false;
    while (next_ < count_ || refill()) {
      if (!afterPrefix) {
        const auto* prefix = static_cast<uint8_t*>(std::memchr(&buffer_[next_], kMarkerPrefix, count_ - next_));
        afterPrefix = prefix != nullptr;
        next_ = prefix ? prefix + 1 - buffer_.data() : count_;
      } else if (const uint8_t code = buffer_[next_++]; code != kMarkerPrefix) {
        if (code != 0) return code;
        afterPrefix = false;
      }
    }
    return std::nullopt;
  }

  // Just after the marker found last.
  uint32_t position() const { return bufferOffset_ + next_; }

 private:
  bool refill() {
    bufferOffset_ += count_;
    next_ = 0;
    count_ = stream_->read(stream_, buffer_.data(), buffer_.size());
    return count_ > 0;
  }

  kvr_sqc_IStream* stream_;
  uint32_t bufferOffset_, count_ = 0, next_ = 0;
  std::array<uint8_t, 4096> buffer_;
};

}  // namespace jpeg
