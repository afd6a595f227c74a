// The kinds of body that the work queues of both libraries run.
#pragma once

#include <cstdint>

// A body is called once, once for each item, or once for a range of items.
enum class PelKernelKind : uint32_t { kTask, kItem, kRange };
