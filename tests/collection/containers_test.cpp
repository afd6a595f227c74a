// Each container follows its standard counterpart through random operations, some of whose allocations fail.
#include <algorithm>
#include <deque>
#include <map>
#include <set>

#include "collection/kvr_swp_array_deque.h"
#include "collection/kvr_swp_priority_queue.h"
#include "collection/kvr_swp_priority_queue_int32.h"
#include "collection/kvr_swp_tree_map.h"
#include "support/failing_allocation.h"
#include "support/random.h"
#include "support/test_env.h"

namespace {

// Sixteen stretches of 250 steps: eight in which containers mostly grow, alternating with eight in
// which they mostly shrink.
constexpr int kSteps = 4000;

// With hooks, the elements are int32s whose constructions and destructions must pair up by address.
std::set<const void*> living;

// Leaves the value unset, since copyTracked assigns it afterwards. A container that moves to new
// storage has to construct there and destruct in the old place, or the addresses no longer pair
// up.
LibraryStatus constructTracked(void* element, void*) {
  EXPECT_TRUE(living.insert(element).second) << "constructed twice";
  return kOk;
}

// The -1 makes a read of a destructed element show up as a wrong value wherever the elements are
// step numbers, which are not negative.
LibraryStatus destructTracked(void* element) {
  EXPECT_EQ(living.erase(element), 1u) << "not constructed";
  *static_cast<int32_t*>(element) = -1;
  return kOk;
}

int32_t valueAt(const void* element) { return *static_cast<const int32_t*>(element); }

LibraryStatus copyTracked(void* destination, const void* source) {
  EXPECT_TRUE(living.contains(destination)) << "assigned before it was constructed";
  *static_cast<int32_t*>(destination) = valueAt(source);
  return kOk;
}

// Compares instead of subtracting, because a difference of distant keys would overflow. For a = 3
// and b = 5 the result is 1 - 0 = 1, so the larger b goes first.
int32_t descending(const void* a, const void* b) { return (valueAt(b) > valueAt(a)) - (valueAt(b) < valueAt(a)); }

class Containers : public testing::TestWithParam<bool> {
 protected:
  // Runs after the test body, when its local containers are gone. The set is global, so an element
  // left over would also disturb the next test.
  ~Containers() override { EXPECT_TRUE(living.empty()); }

  template <class Setter, class Container, class... Compare>
  void installHooks(Setter setter, Container* container, Compare... compare) {
    if (GetParam()) setter(container, nullptr, constructTracked, destructTracked, copyTracked, compare...);
  }

  // Whether the operation succeeded. One time in four it gets no memory.
  template <class Operation>
  bool attempt(Operation operation) {
    // Armed until this function returns. An operation that needs no memory must succeed even so,
    // and kErrorMemory counts as legitimate only if an allocation was really refused. Callers
    // change their model only on success, so a failed operation that altered the container shows
    // in a later comparison.
    const FailingAllocation failure(random.chance(0.25) ? 0 : INT32_MAX);
    const LibraryStatus status = operation();
    EXPECT_TRUE(status == kOk || (status == kErrorMemory && failure.reached())) << status;
    return status == kOk;
  }

  // Containers grow and shrink in waves.
  bool shouldGrow(int step, size_t size) { return size == 0 || random.chance(step / 250 % 2 == 0 ? 0.75 : 0.2); }

  TestEnv env{1 << 20};
  Random random;
};

INSTANTIATE_TEST_SUITE_P(, Containers, testing::Bool(),
                         [](const auto& test) { return test.param ? "Hooked" : "Plain"; });

TEST_P(Containers, ArrayList) {
  Scoped<kvr_swp_List<int32_t>> list(&env), copy(&env);
  installHooks(kvr_swp_ArrayList_setElementFunc, &list);
  // A list with hooks cannot be copied into one without them. In the plain run neither has any, so
  // the same call succeeds.
  EXPECT_EQ(kvr_swp_ArrayList_copy(&copy, &list), GetParam() ? kErrorArgument : kOk);
  installHooks(kvr_swp_ArrayList_setElementFunc, &copy);

  std::vector<int32_t> model;
  for (int32_t step = 0; step < kSteps; ++step) {
    if (shouldGrow(step, model.size())) {
      const int32_t index = random.between(0, list.size);
      // Half the time the source is an element of the list itself, which the insertion may shift
      // or move to other storage. Its value is therefore read beforehand for the model.
      const int32_t* source = list.size > 0 && random.chance(0.5) ? &list[random.between(0, list.size - 1)] : &step;
      const int32_t value = *source;
      if (attempt([&] { return kvr_swp_ArrayList_insert(&list, index, source); }))
        model.insert(model.begin() + index, value);
    } else {
      const int32_t index = random.between(0, list.size - 1);
      // Erasing goes through attempt as well: it has to succeed without memory.
      ASSERT_TRUE(attempt([&] { return kvr_swp_ArrayList_erase(&list, index); }));
      model.erase(model.begin() + index);
    }
    ASSERT_TRUE(std::ranges::equal(list, model));
    if (step % 50 == 0 && attempt([&] { return kvr_swp_ArrayList_copy(&copy, &list); })) {
      ASSERT_TRUE(std::ranges::equal(copy, model));
    }
  }
  // The size itself is a valid index for inserting, where it appends, but not for erasing.
  EXPECT_EQ(kvr_swp_ArrayList_insert(&list, list.size + 1, &kSteps), kErrorArgument);
  EXPECT_EQ(kvr_swp_ArrayList_erase(&list, list.size), kErrorArgument);
  // 2^29 elements of 4 bytes are 2^31 bytes, one more than an int32_t holds.
  EXPECT_EQ(kvr_swp_ArrayList_resize(&list, 1 << 29), kErrorMemory) << "the byte count must not wrap";
}

TEST_P(Containers, ArrayDeque) {
  Scoped<kvr_swp_ArrayDeque> deque(&env, sizeof(int32_t)), copy(&env, sizeof(int32_t));
  installHooks(kvr_swp_ArrayDeque_setElementFunc, &deque);
  installHooks(kvr_swp_ArrayDeque_setElementFunc, &copy);
  EXPECT_EQ(kvr_swp_ArrayDeque_popFirst(&deque), kErrorState);

  std::deque<int32_t> model;
  for (int32_t step = 0; step < kSteps; ++step) {
    // Clearing a deque that has run empty makes the next additions start from the cleared state
    // too.
    if (model.empty()) kvr_swp_ArrayDeque_clear(&deque);
    const bool atFront = random.chance(0.5);
    if (shouldGrow(step, model.size())) {
      // The last element may be its own source, though adding it can move the storage it lies in.
      const void* source = !model.empty() && random.chance(0.5) ? kvr_swp_ArrayDeque_getLast(&deque) : &step;
      const int32_t value = valueAt(source);
      const auto add = atFront ? kvr_swp_ArrayDeque_addFirst : kvr_swp_ArrayDeque_addLast;
      if (attempt([&] { return add(&deque, source); })) model.insert(atFront ? model.begin() : model.end(), value);
    } else {
      ASSERT_EQ(valueAt((atFront ? kvr_swp_ArrayDeque_getFirst : kvr_swp_ArrayDeque_getLast)(&deque)),
                atFront ? model.front() : model.back());
      ASSERT_EQ((atFront ? kvr_swp_ArrayDeque_popFirst : kvr_swp_ArrayDeque_popLast)(&deque), kOk);
      model.erase(atFront ? model.begin() : model.end() - 1);
    }
    // The copy is drained from the front, which checks its order and leaves it empty for the next
    // copy.
    if (step % 50 == 0 && attempt([&] { return kvr_swp_ArrayDeque_copy(&copy, &deque); })) {
      for (const int32_t value : model) {
        ASSERT_EQ(valueAt(kvr_swp_ArrayDeque_getFirst(&copy)), value);
        kvr_swp_ArrayDeque_popFirst(&copy);
      }
      ASSERT_EQ(kvr_swp_ArrayDeque_getLast(&copy), nullptr);
    }
  }
}

// The number of black nodes on every path down.
int checkBalance(const kvr_swp_RedBlackTreeNode* node, const kvr_swp_RedBlackTreeNode* parent) {
  if (!node) return 0;
  EXPECT_EQ(node->parent, parent);
  // A red node needs a black parent. The missing parent counts as red here, so the root must be
  // black.
  EXPECT_FALSE(node->red && (!parent || parent->red));
  const int height = checkBalance(node->children[0], node);
  EXPECT_EQ(checkBalance(node->children[1], node), height);
  // A missing child counts zero and a red node adds nothing, so a black root with two red children
  // has height 1.
  return height + !node->red;
}

TEST_P(Containers, TreeMap) {
  using Entries = std::vector<std::pair<int32_t, int32_t>>;
  const auto entriesOf = [](const kvr_swp_TreeMap& map) {
    Entries entries;
    forEachEntry<int32_t, int32_t>(map, [&](int32_t key, int32_t& value) {
      // Values are aligned to 8 bytes even behind a key of 4.
      EXPECT_EQ(reinterpret_cast<uintptr_t>(&value) % 8, 0u);
      entries.emplace_back(key, value);
    });
    return entries;
  };
  Scoped<kvr_swp_TreeMap> copy(&env, 4, 4), map(&env, 4, 4);
  // Only the map gets hooks and an order. The copy is expected to come out in the map's order
  // nonetheless.
  installHooks(kvr_swp_TreeMap_setKeyFunc, &map, descending);
  installHooks(kvr_swp_TreeMap_setValueFunc, &map);
  ASSERT_EQ(kvr_swp_TreeMap_init(&map), kOk);

  std::map<int32_t, int32_t> model;
  const auto expected = [&] {
    return GetParam() ? Entries(model.rbegin(), model.rend()) : Entries(model.begin(), model.end());
  };
  for (int32_t step = 0; step < kSteps; ++step) {
    // Spread over more than 2^31, where the difference of two keys no longer orders them.
    const int32_t key = random.between(-50, 50) * (1 << 25);
    const void* value = kvr_swp_TreeMap_get(&map, &key);
    // With 101 possible keys, lookups and removals both hit and miss, and puts often replace a
    // value. The -1 stands for an absent key, as the stored steps start at zero.
    ASSERT_EQ(value ? valueAt(value) : -1, model.contains(key) ? model[key] : -1);
    if (!shouldGrow(step, model.size())) {
      ASSERT_EQ(kvr_swp_TreeMap_remove(&map, &key), model.erase(key) ? kOk : kErrorArgument);
    } else if (attempt([&] { return kvr_swp_TreeMap_put(&map, &key, &step); })) {
      model[key] = step;
    }
    checkBalance(map.root, nullptr);
    ASSERT_EQ(entriesOf(map), expected());
  }
  // A copy cut short must still be a valid tree, and the next round copies over whatever it left.
  failEachAllocation([&](const FailingAllocation& failure) {
    const LibraryStatus status = kvr_swp_TreeMap_copy(&copy, &map);
    EXPECT_EQ(status, failure.reached() ? kErrorMemory : kOk);
    checkBalance(copy.root, nullptr);
  });
  // The map goes first, so the comparison after it fails if the copy still relied on the map's
  // nodes.
  kvr_swp_destruct_TreeMap(&map);
  EXPECT_EQ(entriesOf(copy), expected());
}

TEST_P(Containers, PriorityQueue) {
  Scoped<kvr_swp_PriorityQueue> queue(&env, sizeof(int32_t));
  installHooks(kvr_swp_PriorityQueue_setElementFunc, &queue, descending);
  EXPECT_EQ(kvr_swp_PriorityQueue_pop(&queue), kErrorState);

  std::multiset<int32_t> model;
  for (int32_t step = 0; step < kSteps; ++step) {
    if (shouldGrow(step, model.size())) {
      const int32_t fresh = random.between(-30, 30);
      const void* source = !model.empty() && random.chance(0.2) ? kvr_swp_PriorityQueue_front(&queue) : &fresh;
      const int32_t value = valueAt(source);
      if (attempt([&] { return kvr_swp_PriorityQueue_add(&queue, source); })) model.insert(value);
    } else {
      // The plain queue yields its largest element first, and the descending order turns that into
      // the smallest. Erasing by iterator removes just one of several equal values.
      const auto top = GetParam() ? model.begin() : std::prev(model.end());
      ASSERT_EQ(valueAt(kvr_swp_PriorityQueue_front(&queue)), *top);
      ASSERT_TRUE(attempt([&] { return kvr_swp_PriorityQueue_pop(&queue); }));
      model.erase(top);
    }
  }
}

// An element stays below an equal parent, and of two equal children the right one rises. Seams depend on it.
TEST(PriorityQueue, BreaksTiesInAFixedOrderWithOrWithoutItsType) {
  // The plain queue is told only the size of an entry, and the order expected below goes by the
  // leading int32, the priority, alone.
  struct Entry {
    int32_t priority, name;
  };
  TestEnv env;
  Scoped<kvr_swp_PriorityQueue> plain(&env, sizeof(Entry));
  kvr_swp_PriorityQueueOf<Entry> typed(&env);
  for (const Entry entry : {Entry{9, 'a'}, {5, 'b'}, {5, 'c'}, {5, 'd'}, {1, 'e'}, {5, 'f'}, {1, 'g'}}) {
    ASSERT_EQ(kvr_swp_PriorityQueue_add(&plain, &entry) | typed.add(entry), kOk);
  }
  // Adding leaves the heap as a to g, level by level. Taking a puts g at the root; of the equal b
  // and c the right one rises, then f below it, so c and f precede b. At the end g replaces d at
  // the root and does not yield to its equal e.
  for (const char name : std::string_view("acfbdge")) {
    EXPECT_EQ(static_cast<const Entry*>(kvr_swp_PriorityQueue_front(&plain))->name, name);
    ASSERT_EQ(kvr_swp_PriorityQueue_pop(&plain), kOk);
    EXPECT_EQ(typed.take().name, name);
  }
}

// The typed queue's own walk down, over heaps of every depth up to twelve, with ties at every level.
TEST(PriorityQueue, TheTypedQueueTakesInThePlainOrderOverLongRuns) {
  struct Entry {
    int32_t priority, name;
  };
  TestEnv env(1 << 20);
  Random random;
  Scoped<kvr_swp_PriorityQueue> plain(&env, sizeof(Entry));
  kvr_swp_PriorityQueueOf<Entry> typed(&env);
  for (int32_t name = 0; name < 40000; ++name) {
    // Growing by about 0.2 entries a step, the heap nears 4000 by step 20000 and then drains at
    // the same rate. Staying at or below 4000, under 4096, keeps it within twelve levels.
    if (plain.size < 4000 && random.chance(name < 20000 ? 0.6 : 0.4)) {
      // Only 17 priorities are possible, from -12 to 12, so ties abound. The name is unique and
      // tells equal entries apart.
      const Entry entry = {random.between(-4, 4) * (name % 3 + 1), name};
      ASSERT_EQ(kvr_swp_PriorityQueue_add(&plain, &entry) | typed.add(entry), kOk);
    } else if (plain.size > 0) {
      // Copied, because the pointer leads into the queue and the pop changes what is there.
      const Entry expected = *static_cast<const Entry*>(kvr_swp_PriorityQueue_front(&plain));
      ASSERT_EQ(kvr_swp_PriorityQueue_pop(&plain), kOk);
      ASSERT_EQ(typed.take().name, expected.name) << name;
    }
  }
  EXPECT_EQ(typed.size(), plain.size);
}

TEST(PriorityQueueInt32, FollowsAMultisetAcrossGrowth) {
  TestEnv env(1 << 20);
  Random random;
  Scoped<kvr_swp_PriorityQueueInt32> queue(&env);
  std::multiset<int32_t> model;
  while (model.size() <= 4096) {
    const int32_t value = random.between(0, 5000);
    if (random.chance(0.7)) {
      ASSERT_EQ(kvr_swp_PriorityQueueInt32_add(&queue, *model.insert(value)), kOk);
    } else {
      // Extracting takes out one of several equal values, where erasing by value would take them
      // all. An absent value gives an empty node, which tests false.
      ASSERT_EQ(kvr_swp_PriorityQueueInt32_removeX(&queue, value), model.extract(value) ? kOk : kErrorNotFound);
    }
  }
  for (auto value = model.rbegin(); value != model.rend(); ++value)
    ASSERT_EQ(kvr_swp_PriorityQueueInt32_remove(&queue), *value);
  // The values run from 0 to 5000, so -1 can only mean an empty queue.
  EXPECT_EQ(kvr_swp_PriorityQueueInt32_remove(&queue), -1);
}

}  // namespace
