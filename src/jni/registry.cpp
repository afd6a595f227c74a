#include "jni/registry.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <span>

namespace bridge {
namespace {

struct Entry {
  HandedOut kind;
  const void* block;
  size_t size;

  bool operator==(const Entry&) const = default;
};

// Any thread may call, each with handles of its own. Few blocks are out at a time, so a list will do.
class Registry {
 public:
  bool add(const Entry& entry) {
    const std::scoped_lock hold(lock_);
    if (count_ == capacity_) {
      const size_t capacity = std::max<size_t>(2 * capacity_, 16);
      auto* grown = static_cast<Entry*>(std::realloc(entries_, capacity * sizeof(Entry)));
      if (!grown) return false;
      entries_ = grown;
      capacity_ = capacity;
    }
    entries_[count_++] = entry;
    return true;
  }

  bool remove(const Entry& entry) {
    const std::scoped_lock hold(lock_);
    Entry* found = find(entry);
    if (!found) return false;
    *found = entries_[--count_];
    return true;
  }

  bool contains(const Entry& entry) {
    const std::scoped_lock hold(lock_);
    return find(entry);
  }

 private:
  Entry* find(const Entry& entry) {
    const std::span<Entry> entries(entries_, count_);
    const auto found = std::ranges::find(entries, entry);
    return found == entries.end() ? nullptr : &*found;
  }

  std::mutex lock_;
  Entry* entries_ = nullptr;  // From the platform allocator, for the life of the process.
  size_t count_ = 0, capacity_ = 0;
};

Registry registry;

}  // namespace

bool noteHandedOut(HandedOut kind, const void* block, size_t size) { return registry.add({kind, block, size}); }

bool noteGivenBack(HandedOut kind, const void* block, size_t size) { return registry.remove({kind, block, size}); }

bool isHandedOut(HandedOut kind, const void* block, size_t size) { return registry.contains({kind, block, size}); }

}  // namespace bridge
