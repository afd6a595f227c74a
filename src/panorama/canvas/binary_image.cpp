/*
 * Keeps a bitmap packed in 32-bit words, whose rows each start on a new word. Single pixels are
 * read and written through a bounds check followed by a word and bit lookup, while fills and
 * shifts work on whole words, including the unused bits past the width. Both shifts share one
 * routine, which treats a run of words as one string of bits. A mask must be constructed before
 * init, which may be called again to resize it.
 */
#include "panorama/canvas/binary_image.h"

#include "core/kvr_swp_allocation.h"
#include "core/numeric.h"
#include "core/rect.h"

namespace {

using Mask = kvr_swp_Panorama4BinaryImage;

constexpr uint32_t wordOf(bool bit) { return bit ? ~0u : 0u; }

std::span<uint32_t> allWords(const Mask& mask) {
  return {mask.bits, static_cast<size_t>(mask.wordsPerRow) * mask.height};
}

bool holds(const Mask& mask, int32_t x, int32_t y) { return contains({0, 0, mask.width, mask.height}, x, y); }

uint32_t& wordAt(const Mask& mask, int32_t x, int32_t y) {
  // Unchecked, so callers ask holds first. Pixel 35 of a row is bit 3 of its word 1.
  return mask.bits[y * mask.wordsPerRow + x / Mask::kWordBits];
}

constexpr uint32_t bitAt(int32_t x) { return 1u << (x % Mask::kWordBits); }

// Each word takes the 32 bits that start `distance` places after it.
void shiftBits(std::span<uint32_t> words, int64_t distance, uint32_t fill) {
  const auto count = std::ssize(words);
  // The shift rounds down, which keeps the spare bits within 0 to 31 for either sign: a distance
  // of -4 gives -1 whole words and 28 spare bits.
  const int64_t wholeWords = distance >> 5;
  const int64_t spareBits = distance & (Mask::kWordBits - 1);
  const auto source = [&](int64_t index) -> uint64_t { return index >= 0 && index < count ? words[index] : fill; };
  for (int64_t step = 0; step < count; ++step) {
    const int64_t index = distance >= 0 ? step : count - 1 - step;  // No word is overwritten before it is read.
    // For a distance of 36, word 0 gets the low 28 bits of word 1, then the top 4 of word 2. With
    // no spare bits, the shift by 32 leaves just the first word.
    const uint64_t pair = source(index + wholeWords) << Mask::kWordBits | source(index + wholeWords + 1);
    words[index] = static_cast<uint32_t>(pair >> (Mask::kWordBits - spareBits));
  }
}

}  // namespace

LibraryStatus kvr_swp_construct_Panorama4BinaryImage(Mask* mask, kvr_swp_Env* env) {
  clearRecord(mask);
  mask->env = env;
  return kOk;
}

LibraryStatus kvr_swp_destruct_Panorama4BinaryImage(Mask* mask) { return kvr_swp_Panorama4BinaryImage_memClear(mask); }

LibraryStatus kvr_swp_Panorama4BinaryImage_init(Mask* mask, int32_t width, int32_t height, bool fill) {
  // Comes before the checks, so that a refused size or a failed allocation leaves no pixels.
  kvr_swp_Panorama4BinaryImage_memClear(mask);
  if (width < 0 || height < 0) return kErrorArgument;
  const int64_t wordsPerRow = divideUp<int64_t>(width, Mask::kWordBits);
  mask->bits = kvr_swp_allocate<uint32_t>(mask->env, wordsPerRow * height);
  if (!mask->bits) return kErrorMemory;
  mask->width = width;
  mask->height = height;
  mask->fill = fill;
  mask->wordsPerRow = static_cast<int32_t>(wordsPerRow);
  // Has to follow the sizes, from which allWords takes its length.
  kvr_swp_Panorama4BinaryImage_setAll(mask, fill);
  return kOk;
}

LibraryStatus kvr_swp_Panorama4BinaryImage_memClear(Mask* mask) {
  kvr_swp_release(mask->env, mask->bits);
  mask->width = mask->height = 0;
  return kOk;
}

LibraryStatus kvr_swp_Panorama4BinaryImage_shiftX(Mask* mask, int32_t count) {
  const size_t rowWords = mask->wordsPerRow;
  // A span for each row makes the fill, not a neighbouring row's bits, enter at its ends.
  for (int32_t y = 0; y < mask->height; ++y)
    shiftBits(allWords(*mask).subspan(y * rowWords, rowWords), count, wordOf(mask->fill));
  return kOk;
}

LibraryStatus kvr_swp_Panorama4BinaryImage_shiftY(Mask* mask, int32_t count) {
  // A shift by the full height already leaves nothing but fill. Whole rows are whole words, so no
  // spare bits arise.
  const int64_t rows = std::clamp(count, -mask->height, mask->height);
  shiftBits(allWords(*mask), rows * mask->wordsPerRow * Mask::kWordBits, wordOf(mask->fill));
  return kOk;
}

// Leaves mask->fill alone, so later shifts still expose that value.
void kvr_swp_Panorama4BinaryImage_setAll(Mask* mask, bool value) { std::ranges::fill(allWords(*mask), wordOf(value)); }

bool kvr_swp_Panorama4BinaryImage_get(const Mask* mask, int32_t x, int32_t y) {
  return holds(*mask, x, y) && (wordAt(*mask, x, y) & bitAt(x));
}

void kvr_swp_Panorama4BinaryImage_set(Mask* mask, int32_t x, int32_t y, bool value) {
  if (!holds(*mask, x, y)) return;
  uint32_t& word = wordAt(*mask, x, y);
  word = value ? word | bitAt(x) : word & ~bitAt(x);
}
