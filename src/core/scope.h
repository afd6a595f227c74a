// The life cycle of records, and clean-up that belongs to a scope.
#pragma once

#include <new>
#include <utility>

// Gives raw or used storage the record's default values. Unlike `*record = {}` it works with atomic members.
template <class Record>
void clearRecord(Record* record) {
  ::new (static_cast<void*>(record)) Record();
}

// A record's constructor and destructor. A header opts in with KVR_LIFE_CYCLE(kvr_swp_, ArrayList).
template <class Record>
struct LifeCycle;

#define KVR_LIFE_CYCLE(prefix, name)                            \
  template <>                                                   \
  struct LifeCycle<prefix##name> {                              \
    static constexpr auto construct = prefix##construct_##name; \
    static constexpr auto destruct = prefix##destruct_##name;   \
  }

// A local record that is constructed here and destructed on every way out. It is the record: pass `&mesh`.
template <class Record>
struct Scoped : Record {
  template <class... Arguments>
  explicit Scoped(Arguments... arguments) {
    LifeCycle<Record>::construct(this, arguments...);
  }
  ~Scoped() { LifeCycle<Record>::destruct(this); }
  Scoped(const Scoped&) = delete;
  Scoped& operator=(const Scoped&) = delete;
};

// Runs an action on the way out, unless it was dismissed: `ScopeExit unwind([&] { ... });`.
template <class Action>
class [[nodiscard]] ScopeExit {
 public:
  explicit ScopeExit(Action action) : action_(std::move(action)) {}
  ~ScopeExit() {
    if (armed_) action_();
  }
  ScopeExit(const ScopeExit&) = delete;
  ScopeExit& operator=(const ScopeExit&) = delete;

  void dismiss() { armed_ = false; }

 private:
  Action action_;
  bool armed_ = true;
};
