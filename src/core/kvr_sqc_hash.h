// MurmurHash3 in its two x86 forms. The state is the seed going in and the hash coming out.
#pragma once

#include <cstdint>

void kvr_sqc_fasthash32(uint32_t* state, const void* data, int32_t length);
// Each of the four lanes has a seed of its own.
void kvr_sqc_fasthash128(uint32_t state[4], const void* data, int32_t length);
