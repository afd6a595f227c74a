// What a container knows about its elements: their size, and optional hooks for elements that own something.
#pragma once

#include <cstddef>
#include <cstring>

#include "core/status.h"

// Makes raw storage an empty element.
using kvr_swp_ConstructHook = LibraryStatus (*)(void* element, void* context);
using kvr_swp_DestructHook = LibraryStatus (*)(void* element);
// Assigns to a constructed element, releasing what that owned.
using kvr_swp_CopyHook = LibraryStatus (*)(void* destination, const void* source);
// Negative, zero or positive as a comes before, with or after b.
using kvr_swp_CompareHook = int32_t (*)(const void* a, const void* b);

struct kvr_swp_ElementType {
  uint32_t size;
  void* context;  // The environment, unless the owner gave another.
  kvr_swp_ConstructHook constructHook;
  kvr_swp_DestructHook destructHook;
  kvr_swp_CopyHook copyHook;

  bool operator==(const kvr_swp_ElementType&) const = default;

  // A null context keeps the present one.
  void setHooks(void* newContext, kvr_swp_ConstructHook onConstruct, kvr_swp_DestructHook onDestruct,
                kvr_swp_CopyHook onCopy) {
    *this = {size, newContext ? newContext : context, onConstruct, onDestruct, onCopy};
  }

  bool isPlain() const { return !constructHook && !destructHook && !copyHook; }

  LibraryStatus construct(void* element) const { return constructHook ? constructHook(element, context) : kOk; }

  LibraryStatus destruct(void* element) const { return destructHook ? destructHook(element) : kOk; }

  LibraryStatus copy(void* destination, const void* source) const {
    if (destination == source) return kOk;
    if (copyHook) return copyHook(destination, source);
    std::memcpy(destination, source, size);
    return kOk;
  }

  LibraryStatus constructCopy(void* storage, const void* source) const {
    const LibraryStatus status = construct(storage);
    return status | copy(storage, source);
  }

  // Moves an element into raw storage and leaves raw storage behind.
  void relocate(void* storage, void* element) const {
    constructCopy(storage, element);
    destruct(element);
  }

  std::byte* at(void* array, int64_t index) const { return static_cast<std::byte*>(array) + index * size; }

  // The index of `element` in an array of `count`; -1 when it lies elsewhere.
  int32_t indexIn(const void* array, int32_t count, const void* element) const {
    const uintptr_t offset = reinterpret_cast<uintptr_t>(element) - reinterpret_cast<uintptr_t>(array);
    return offset < uint64_t{size} * count ? static_cast<int32_t>(offset / size) : -1;
  }
};
