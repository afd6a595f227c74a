// Functions as power series, for tables that the compiler works out. They are good to about 1e-14 for arguments of a
// few units, and far too slow to call at run time.
#pragma once

#include "core/numeric.h"

namespace series {

// first + first * ratio(1) + first * ratio(1) * ratio(2) + ...
constexpr double sum(double first, auto ratio) {
  double total = 0;
  for (double term = first, n = 1; total + term != total; term *= ratio(n++)) total += term;
  return total;
}

constexpr double sin(double x) {
  return sum(x, [x](double n) { return -x * x / (2 * n * (2 * n + 1)); });
}

constexpr double cos(double x) { return sin(kPi / 2 - x); }
constexpr double tan(double x) { return sin(x) / cos(x); }

constexpr double exp(double x) {
  return sum(1, [x](double n) { return x / n; });
}

constexpr double tanh(double x) { return 1 - 2 / (1 + exp(2 * x)); }

constexpr double sqrt(double x) {
  double root = x + 1;
  for (double next = root / 2; x > 0 && next < root; next = (root + x / root) / 2) root = next;
  return x > 0 ? root : 0;
}

constexpr double asin(double x) {
  if (x > 0.5) return kPi / 2 - 2 * asin(sqrt((1 - x) / 2));
  return sum(x, [x](double n) { return square(x * (2 * n - 1)) / (2 * n * (2 * n + 1)); });
}

constexpr double log(double x) {
  if (x < 0.75) return log(x * 2) - std::numbers::ln2;
  if (x > 1.5) return log(x / 2) + std::numbers::ln2;
  const double z = (x - 1) / (x + 1);
  return sum(2 * z, [z](double n) { return z * z * (2 * n - 1) / (2 * n + 1); });
}

}  // namespace series
