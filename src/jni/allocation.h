// Memory from the platform allocator, which only the bridge uses.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace bridge {

struct Free {
  void operator()(void* block) const { std::free(block); }
};

using Block = std::unique_ptr<uint8_t[], Free>;

// Zeroed; null when there is no memory.
inline Block allocateBlock(size_t size) { return Block(static_cast<uint8_t*>(std::calloc(size, 1))); }

// For a plain record, to be released with free.
template <class Record>
Record* allocateRecord() {
  return static_cast<Record*>(std::calloc(1, sizeof(Record)));
}

}  // namespace bridge
