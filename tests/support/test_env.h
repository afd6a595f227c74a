#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "core/kvr_sqc_env.h"
#include "core/kvr_swp_env.h"

// An environment over its own buffer, which fails the test if it ends damaged or with blocks allocated.
// Declare it before the records that use it, and pass `&env`.
template <class Env, auto construct, auto destruct>
class OwnedEnv : public Env {
 public:
  explicit OwnedEnv(uint32_t size = 64 << 20) : buffer_(new std::byte[size]) {
    EXPECT_EQ(construct(this, buffer_.get(), size), kOk);
  }
  ~OwnedEnv() { EXPECT_EQ(destruct(this), kOk) << "the heap is damaged or a block leaked"; }

 private:
  std::unique_ptr<std::byte[]> buffer_;
};

using TestEnv = OwnedEnv<kvr_swp_Env, kvr_swp_construct_Env, kvr_swp_destruct_Env>;
using CodecTestEnv = OwnedEnv<kvr_sqc_Env, kvr_sqc_construct_Env, kvr_sqc_destruct_Env>;
