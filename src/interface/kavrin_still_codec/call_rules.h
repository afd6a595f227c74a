// When each public call is accepted.
#pragma once

#include "interface/kavrin_still_codec/instance.h"

namespace codec {

// Sets of functions.
inline constexpr uint32_t kNoFunction = 1, kDecodePlain = 2, kDecodeExif = 4, kDecodeHeader = 8;
inline constexpr uint32_t kEncodePlain = 16, kEncodeExif = 32, kEncodeThumbnail = 64;
inline constexpr uint32_t kDecodesPixels = kDecodePlain | kDecodeExif;
inline constexpr uint32_t kDecodes = kDecodesPixels | kDecodeHeader;
inline constexpr uint32_t kEncodes = kEncodePlain | kEncodeExif | kEncodeThumbnail;

// Gives one bit, so that a rule can test it against a set with a single AND. An unknown or unset
// function gets a bit of its own and not 0: a rule open to all functions then still admits it,
// while the named decode and encode sets refuse it.
constexpr uint32_t setOf(StillCodecFunction function) {
  switch (function) {
    case KAVRIN_FUNCTION_DECODE: return kDecodePlain;
    case KAVRIN_FUNCTION_DECODE_EXIF: return kDecodeExif;
    case KAVRIN_FUNCTION_DECODE_HEADER: return kDecodeHeader;
    case KAVRIN_FUNCTION_ENCODE: return kEncodePlain;
    case KAVRIN_FUNCTION_ENCODE_EXIF: return kEncodeExif;
    case KAVRIN_FUNCTION_ENCODE_THUMBNAIL: return kEncodeThumbnail;
    default: return kNoFunction;
  }
}

inline bool isEncode(const StillCodecJob& job) { return (setOf(job.function) & kEncodes) != 0; }

constexpr bool isJobFormat(ImageFormat format) {
  return isBetween(format, kFormatRgb565, kFormatYuv444Yuv) || isOneOf(format, kFormatUint8, kFormatInt32);
}

using State = StillCodecState;

// Sets the bits from `first` to `last`, both included: for values 1 and 3 it is 16 - 2 = 14, which
// is bits 1, 2 and 3. The ranges below therefore depend on the order of the enumerators, and a
// state inserted between two of them joins the ranges that span it.
constexpr uint32_t statesFrom(State first, State last) {
  return (2u << static_cast<uint32_t>(last)) - (1u << static_cast<uint32_t>(first));
}
// None for a state that no instance has, as in bytes that are not one.
constexpr uint32_t only(State state) { return state <= State::kStopping ? statesFrom(state, state) : 0; }

inline constexpr uint32_t kBeforeStart = statesFrom(State::kReady, State::kFunctionChosen);
inline constexpr uint32_t kBeforeProcess = kBeforeStart | only(State::kDecodeStarted) | only(State::kEncodeStarted);
inline constexpr uint32_t kDecodeOpen = statesFrom(State::kDecodeStarted, State::kDecodeDone);

// A call passes when both masks match. The default admits every function, even none chosen yet.
struct CallRule {
  uint32_t states;
  uint32_t functions = ~0u;
};

// A finalized instance, which is zeros, is dead.
inline constexpr CallRule kAnyTime{statesFrom(State::kReady, State::kStopping)};
inline constexpr CallRule kChooseJob{kBeforeStart};
inline constexpr CallRule kSetEncodeInput{kBeforeStart, kEncodes};
inline constexpr CallRule kSetDecodeInput{kBeforeStart, kDecodes};
inline constexpr CallRule kSetEncodeOutput{kBeforeProcess, kEncodes};
inline constexpr CallRule kSetDecodeOutput{kBeforeProcess, kDecodes};
inline constexpr CallRule kSetTarget{kBeforeProcess, kDecodesPixels};
inline constexpr CallRule kSetParam{kBeforeProcess};
inline constexpr CallRule kSetExif{only(State::kFunctionChosen), kEncodeExif};
inline constexpr CallRule kSetAppSegments{only(State::kFunctionChosen), kEncodePlain | kEncodeExif};
inline constexpr CallRule kStart{only(State::kFunctionChosen)};
// A header decode is refused in every state, since its bit is in neither set.
inline constexpr CallRule kProcess{
    statesFrom(State::kDecodeStarted, State::kDecoding) | statesFrom(State::kEncodeStarted, State::kEncoding),
    kDecodesPixels | kEncodes};
inline constexpr CallRule kStop{statesFrom(State::kDecodeStarted, State::kEncodeDone)};
inline constexpr CallRule kGetFrame{kDecodeOpen, kDecodes};
inline constexpr CallRule kGetExif{kDecodeOpen, kDecodeExif};
// Narrower than kGetFrame: refused in any state after kDecodeStarted, and for a header decode.
inline constexpr CallRule kGetAppSegments{only(State::kDecodeStarted), kDecodesPixels};
inline constexpr CallRule kGetOutput{only(State::kEncodeDone)};

// Every call checks its handle, then its own arguments, whose verdict it passes in, and then the rule.
inline LibraryStatus admit(const kavrin_StillCodec* handle, CallRule rule, LibraryStatus arguments = kOk) {
  // The handle comes first because the state is read through it. `arguments` is worked out before
  // this check runs, so a caller's expression for it must not rely on a valid handle.
  if (!handle || !handle->instance) return kErrorArgument;
  KVR_TRY(arguments);
  const StillCodecInstance* instance = handle->instance;
  // A bad argument has already returned, so it outranks a wrong state. With kSetExif, a plain
  // encode in kFunctionChosen matches the state, but 32 & 16 is 0, which gives kErrorState.
  return (rule.states & only(instance->state)) && (rule.functions & setOf(instance->job.function)) ? kOk : kErrorState;
}

// For what start has read of a JPEG, of which there is nothing to tell when it failed.
inline LibraryStatus admitRead(const kavrin_StillCodec* handle, CallRule rule, LibraryStatus arguments = kOk) {
  // Must precede the read of `started`, as it rules out a null handle or instance.
  KVR_TRY(admit(handle, rule, arguments));
  return handle->instance->job.started ? kOk : kErrorState;
}

constexpr LibraryStatus require(bool condition, LibraryStatus otherwise = kErrorArgument) {
  return condition ? kOk : otherwise;
}

}  // namespace codec
