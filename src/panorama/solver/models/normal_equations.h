// The symmetric linear system of one least-squares step.
#pragma once

#include "core/kvr_swp_allocation.h"
#include "panorama/solver/matrix3.h"
#include "panorama/solver/mi_lsm.h"

namespace solver {

// Which pivots a factorisation accepts. One that is not finite is never accepted.
struct PivotRule {
  double smallest;
  bool allowNegative;
};

inline constexpr PivotRule kLenientPivots = {kVanishing, true};

class NormalEquations {
 public:
  NormalEquations(kvr_swp_Env* env, int32_t size);
  // False when there was no memory for them.
  explicit operator bool() const { return storage_ && firstColumn_; }

  int32_t size() const { return size_; }
  void clear();

  // The matrix is symmetric: (a, b) and (b, a) are one element.
  double& at(int32_t a, int32_t b) { return row(std::max(a, b))[std::min(a, b)]; }
  // The right-hand side, which a successful solve replaces with the solution.
  double& side(int32_t index) { return storage_[index]; }

  // Makes the solution zero for one unknown, and solves the others under that condition.
  void hold(int32_t unknown);

  // By L D L^T, in place. Zeros before a row's first element cost nothing, so a chain of images solves in linear time.
  MILsmFailureCode solve(PivotRule rule) { return factorize(rule) ? substitute() : MILsmFailureCode::kSmallPivot; }
  // The two halves of that.
  bool factorize(PivotRule rule);
  MILsmFailureCode substitute();
  // By Cramer's rule, for three unknowns.
  MILsmFailureCode solveByAdjugate();

 private:
  double* row(int64_t index) { return storage_.data() + size_ + index * (index + 1) / 2; }
  MILsmFailureCode outcome() const;

  int32_t size_;
  kvr_swp_Scratch<double> storage_;  // The right-hand side, then the rows of the lower triangle.
  kvr_swp_Scratch<int32_t> firstColumn_;
};

}  // namespace solver
