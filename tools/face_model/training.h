#pragma once

#include "cascade.h"
#include "data_set.h"

// The same data and seed give the same model. Progress goes to standard error.
Model trainModel(const SplitData& data, uint32_t seed);
