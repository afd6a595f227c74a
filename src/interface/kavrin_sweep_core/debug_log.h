// Where a capture's diagnostic lines go. The bridge points them at the platform's debug log; a capture driven through
// the C interface alone has none, and writes nothing.
#pragma once

#include "core/kvr_swp_variant.h"
#include "core/status.h"

namespace capture {

// Between initialize and start, on the application's thread. `log` then runs on the library's threads, until finalize.
// The failures are those of any call on a handle.
LibraryStatus setDebugLog(void** handle, kvr_swp_DebugLog log, void* context);

}  // namespace capture
