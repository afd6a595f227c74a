// The blocks that the bridge has handed to Java and not yet had back, so that a handle or buffer that Java makes up,
// or gives back twice, is refused rather than used.
#pragma once

#include <cstddef>

namespace bridge {

enum class HandedOut { kHandle, kBuffer };

// False when there is no memory to note it.
bool noteHandedOut(HandedOut kind, const void* block, size_t size);
// False, and nothing changes, unless the block is out as this kind and with this size.
bool noteGivenBack(HandedOut kind, const void* block, size_t size);
bool isHandedOut(HandedOut kind, const void* block, size_t size);

}  // namespace bridge
