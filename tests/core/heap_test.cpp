/*
 * Checks the heap inside an environment: block sizes, reuse order, merging, and the refusal of
 * stray pointers and damaged links. Blocks come from a fixed buffer, and the tests compare
 * addresses and used bytes with exact figures, so a change to header size, rounding or search
 * order shows here. One test lets threads allocate and free on a single heap, each marking its
 * blocks. The closing tests swap two environments and read the clock.
 */
#include <algorithm>
#include <array>
#include <cstring>
#include <thread>

#include "core/kvr_swp_allocation.h"
#include "support/failing_allocation.h"
#include "support/random.h"
#include "support/test_env.h"

namespace {

constexpr uint32_t kHeapSize = 1 << 16;
// The most a single request can get from an empty heap: 65536 - 40 = 65496 bytes.
constexpr uint32_t kLargestRequest = kHeapSize - 40;

// Allocates and frees at random, and checks that no block is written by anyone but its owner.
void churn(kvr_swp_Env* env, uint32_t seed, int steps) {
  Random random(seed);
  std::vector<std::pair<std::span<uint8_t>, uint8_t>> blocks;
  // Goes on after the last step until every block is freed, so the heap must be empty when the
  // threads are done.
  for (int step = 0; step < steps || !blocks.empty(); ++step) {
    if (step < steps && (blocks.empty() || random.chance(0.55))) {
      const int32_t size = random.between(1, 900);
      auto* bytes = kvr_swp_allocate<uint8_t>(env, size);
      // A full heap is expected here, as allocations are the likelier choice; the thread just
      // tries again.
      if (!bytes) continue;
      ASSERT_EQ(reinterpret_cast<uintptr_t>(bytes) % 16, 0u);
      const auto& [block, mark] = blocks.emplace_back(std::span(bytes, size), random.between(0, 255));
      std::fill(block.begin(), block.end(), mark);
    } else {
      // Moves a random block to the back, so that blocks are freed in no particular order and
      // still removed cheaply.
      std::swap(blocks[random.between(0, blocks.size() - 1)], blocks.back());
      const auto [block, mark] = blocks.back();
      ASSERT_EQ(std::count(block.begin(), block.end(), mark), std::ssize(block));
      ASSERT_EQ(kvr_swp_Heap2_free(env, block.data()), kOk);
      blocks.pop_back();
    }
    ASSERT_TRUE(step % 64 != 0 || kvr_swp_Heap2_checks(env));
  }
}

TEST(Heap, ThreadsNeverShareABlockAndEverythingMergesAgain) {
  TestEnv env(kHeapSize);
  {
    std::vector<std::jthread> threads;
    for (uint32_t seed = 0; seed < 3; ++seed) threads.emplace_back(churn, &env, seed, 5000);
  }
  EXPECT_EQ(kvr_swp_Heap2_getUsedSize(&env), 0u);
  // Shows that the threads did fill the heap well; otherwise little of the churn would have met
  // neighbours.
  EXPECT_GT(kvr_swp_Heap2_getMaxUsedSize(&env), kHeapSize / 2);
  // One request could again have the whole heap, so the freed pieces have merged into a single
  // block.
  EXPECT_EQ(kvr_swp_Heap2_getFreeSize(&env), kLargestRequest);
}

TEST(Heap, CountsHeadersAndRounding) {
  TestEnv env(kHeapSize);
  // A block has an 8-byte header, is rounded up to 16 and takes at least 32: 24 + 8 = 32, but 25 +
  // 8 = 33 becomes 48. The last request needs 65488 of 65504 bytes, and as the 16 left over are
  // too few for a block, they go with it.
  for (const auto& [request, used] :
       {std::pair{0u, 0u}, {1, 32}, {24, 32}, {25, 48}, {kLargestRequest - 16, kHeapSize - 32}}) {
    const kvr_swp_Scratch<uint8_t> block(&env, request);
    EXPECT_TRUE(block);
    EXPECT_EQ(kvr_swp_Heap2_getUsedSize(&env), used) << request;
  }
  EXPECT_EQ(kvr_swp_Heap2_malloc(&env, kLargestRequest + 1), nullptr);
  // Adding the header to this size would wrap round in 32 bits to a tiny request.
  EXPECT_EQ(kvr_swp_Heap2_malloc(&env, UINT32_MAX), nullptr);
  // The byte count is 2^32 + 8, which would pass as 8 if it were cut to 32 bits.
  EXPECT_EQ(kvr_swp_allocate<uint64_t>(&env, (1 << 29) + 1), nullptr);
}

TEST(Heap, TakesTheLatestFreedBlockThatFits) {
  TestEnv env(kHeapSize);
  std::array<uint8_t*, 6> blocks;
  for (size_t i = 0; i < blocks.size(); ++i) blocks[i] = kvr_swp_allocate<uint8_t>(&env, i == 2 ? 56 : 24);
  // The blocks between stay allocated and keep the freed ones from merging. The list then reads 4,
  // 2, 0, the latest first.
  for (const int i : {0, 2, 4}) kvr_swp_Heap2_free(&env, blocks[i]);
  {
    // Block 2 takes 64 bytes, so a small request splits it, and its second half, 32 bytes on, is
    // used before the older block 0.
    const kvr_swp_Scratch<uint8_t> latest(&env, 1), front(&env, 1), leftOver(&env, 1), earliest(&env, 1);
    EXPECT_EQ((std::array{latest.data(), front.data(), leftOver.data(), earliest.data()}),
              (std::array{blocks[4], blocks[2], blocks[2] + 32, blocks[0]}));
  }
  EXPECT_EQ(kvr_swp_release(&env, blocks[1], blocks[3], blocks[5]), kOk);
}

TEST(Heap, NeedsRoomForOneWholeBlock) {
  // The smallest heap that works: 32 bytes of overhead and 24 to give away. Every shorter size is
  // refused in the loop.
  alignas(16) std::byte buffer[56];
  kvr_swp_Env env;
  for (uint32_t size = 0; size < sizeof buffer; ++size) {
    EXPECT_EQ(kvr_swp_construct_Env(&env, buffer, size), kErrorArgument) << size;
    EXPECT_EQ(kvr_swp_Heap2_malloc(&env, 1), nullptr);
  }
  EXPECT_EQ(kvr_swp_construct_Env(&env, nullptr, 1), kErrorArgument);
  // No buffer and no size is a valid environment, while a null buffer with a size is an error.
  EXPECT_EQ(kvr_swp_construct_Env(&env, nullptr, 0), kOk);
  ASSERT_EQ(kvr_swp_construct_Env(&env, buffer, sizeof buffer), kOk);
  EXPECT_NE(kvr_swp_Heap2_malloc(&env, 24), nullptr);
  EXPECT_EQ(kvr_swp_destruct_Env(&env), kErrorState) << "a block was still allocated";
  EXPECT_EQ(kvr_swp_Heap2_malloc(&env, 1), nullptr);
}

TEST(Heap, RefusesWhatIsNotAnAllocatedBlock) {
  TestEnv env(kHeapSize);
  // Zeroed, so that the bytes before first + 16, where a header would be looked for, have a known
  // content.
  auto* first = kvr_swp_allocateZeroed<uint8_t>(&env, 64);
  auto* second = kvr_swp_allocateZeroed<uint8_t>(&env, 64);
  for (const void* stray : std::initializer_list<void*>{first + 1, first + 16, &env}) {
    EXPECT_EQ(kvr_swp_Heap2_free(&env, stray), kErrorState);
  }
  for (const uint8_t* block : {first, second}) {
    EXPECT_EQ(kvr_swp_Heap2_free(&env, block), kOk);
    EXPECT_EQ(kvr_swp_Heap2_free(&env, block), kErrorState);
  }
}

// The byte lies outside any allocated block, so the sanitizer would stop an ordinary write to it.
__attribute__((no_sanitize("address"))) void flipBit(uint8_t* address) { *address ^= 0x40; }

TEST(Heap, ReportsADamagedNeighbourAndChangesNothing) {
  TestEnv env(kHeapSize);
  auto* block = kvr_swp_allocate<uint8_t>(&env, 24);
  // The 24 bytes are followed by the next block's 8-byte header, and a free block keeps its list
  // link right after that, at 24 + 8 = 32.
  uint8_t* neighboursLink = block + 32;
  flipBit(neighboursLink);
  EXPECT_FALSE(kvr_swp_Heap2_checks(&env));
  EXPECT_EQ(kvr_swp_Heap2_dump(&env), kErrorState);
  EXPECT_EQ(kvr_swp_Heap2_malloc(&env, 1), nullptr);
  EXPECT_EQ(kvr_swp_Heap2_free(&env, block), kErrorState);
  flipBit(neighboursLink);
  // Succeeds only if the refused calls left the heap as it was, apart from the bit that has been
  // flipped back.
  EXPECT_EQ(kvr_swp_Heap2_free(&env, block), kOk);
}

TEST(Heap, AnAllocationCanBeMadeToFail) {
  TestEnv env(kHeapSize);
  // Counts from zero, so the second allocation fails and the third works again.
  const FailingAllocation failure(1);
  const kvr_swp_Scratch<int> first(&env, 1), second(&env, 1), third(&env, 1);
  EXPECT_TRUE(first && !second && third && failure.reached());
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
TEST(Heap, AddressSanitizerSeesInside) {
  TestEnv env(kHeapSize);
  // Volatile, so that the stray accesses are not optimised away. Five bytes are asked for, and the
  // sixth must already be out of bounds although the block is rounded up.
  volatile uint8_t* block = kvr_swp_allocate<uint8_t>(&env, 5);
  EXPECT_DEATH(block[5] = 0, "use-after-poison");
  EXPECT_DEATH(block[-1] = 0, "use-after-poison");
  kvr_swp_Heap2_free(&env, const_cast<uint8_t*>(block));
  EXPECT_DEATH(block[0] = 0, "use-after-poison");
}
#endif
#endif

TEST(Env, SwappedEnvironmentsStayUsable) {
  // Of 64 bytes one 24-byte block can be had, so the allocation below fills this heap completely.
  CodecTestEnv large(kHeapSize), full(64);
  large.callbacks.user = &large;
  void* block = kvr_sqc_Heap2_malloc(&full, 24);
  kvr_sqc_swap_Env(&large, &full);
  EXPECT_EQ(full.callbacks.user, &large);
  EXPECT_EQ(kvr_sqc_Heap2_getFreeSize(&full), kLargestRequest);
  // The heaps have changed places, so the block is now freed through the other environment.
  EXPECT_EQ(kvr_sqc_Heap2_free(&large, block), kOk);
  EXPECT_EQ(kvr_sqc_Heap2_getFreeSize(&large), 24u);
  // Swapped back so that each environment ends with the heap it was made with.
  kvr_sqc_swap_Env(&large, &full);
}

TEST(Env, TicksAdvance) {
  const uint64_t before = kvr_swp_Env_getTick(nullptr);
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_GT(kvr_swp_Env_getTick(nullptr), before + 1'000'000);
}

}  // namespace
