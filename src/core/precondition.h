// KVR_EXPECTS: the check of a rule that a comment states for the caller, such as a bound, a lock order or the state
// that a call expects. In the asan and tsan presets and in debug builds a broken rule traps where it is broken; in
// release the condition is not even evaluated, so it costs nothing and changes no byte.
#pragma once

#if !defined(NDEBUG) || defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KVR_PRECONDITIONS_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KVR_PRECONDITIONS_CHECKED 1
#endif
#endif

#ifdef KVR_PRECONDITIONS_CHECKED
inline constexpr bool kPreconditionsChecked = true;
#define KVR_EXPECTS(condition) ((condition) ? static_cast<void>(0) : __builtin_trap())
#else
inline constexpr bool kPreconditionsChecked = false;
// Unevaluated, but still compiled, so that a check cannot rot.
#define KVR_EXPECTS(condition) static_cast<void>(sizeof(!(condition)))
#endif
