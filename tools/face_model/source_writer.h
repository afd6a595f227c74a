#pragma once

#include <string>

#include "cascade.h"

// The text of src/face/cascade/trained_model.cpp.
std::string sourceOf(const Model& model);
