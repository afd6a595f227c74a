// Boosting with a logistic loss.
#pragma once

#include "samples.h"

// Adds stumps until there are `count`. Each sample comes with its sum over the stumps so far, and the non-faces leave
// with their new ones.
void boost(std::vector<Stump>& stumps, size_t count, const Samples& faces, Samples& nonFaces, Random& random);
