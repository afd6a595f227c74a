// Death tests for the rules that comments state for callers, which trap where preconditions are checked.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <csignal>
#include <functional>
#include <initializer_list>

#include "core/precondition.h"

// A rule, and a call that breaks it.
struct BrokenRule {
  const char* rule;
  std::function<void()> breakIt;
};

// Each call must die of the trap (SIGILL on x86-64, SIGTRAP on Arm): a fault or a sanitizer's report fails the test.
inline void expectEachTraps(std::initializer_list<BrokenRule> rules) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto trapped = [](int status) {
    return WIFSIGNALED(status) && (WTERMSIG(status) == SIGILL || WTERMSIG(status) == SIGTRAP);
  };
  for (const BrokenRule& broken : rules) EXPECT_EXIT(broken.breakIt(), trapped, "") << broken.rule;
}

inline constexpr char kWherePreconditionsAreChecked[] =
    "preconditions are checked in the asan and tsan presets and in debug builds";
