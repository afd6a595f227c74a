/*
 * Puts six least-squares models behind one interface chosen at run time. Initialising picks a row
 * of the table by type, allocates a record of that model's size, then constructs and initialises
 * it. From then on the public calls go through callModel, which looks up the function in the row
 * and passes it the record. The row and the record belong together and must be replaced together.
 * A call made while there is no record returns kErrorState.
 */
#include "panorama/solver/mi_lsm.h"

#include "panorama/solver/models/affine_solvers.h"
#include "panorama/solver/models/fixed_rotation_solver.h"
#include "panorama/solver/models/homography_solvers.h"
#include "panorama/solver/models/rotation_solver.h"

namespace solver {

// A function in the table takes the record as a plain Variant pointer, so that all models share
// one signature.
template <class... Arguments>
using Operation = LibraryStatus (*)(Variant*, Arguments...);

// One row of the table. C++ requires designated initialisers to follow the order of declaration,
// so a field added or moved here needs the same place in the macros below.
struct Operations {
  using AddIntegers = Operation<int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t>;

  // The bytes to allocate for the model's own record, which is larger or smaller from model to
  // model only through this value.
  size_t recordSize;
  Operation<kvr_swp_Env*> construct;
  Operation<> destruct;
  Operation<int32_t> init;
  Operation<> clear;
  Operation<int32_t> changeImageNum;
  Operation<const Variant*> copy;
  AddIntegers add;
  AddIntegers addF32;
  Operation<int32_t, int32_t, double, double, double, double, double> addReal;
  Operation<> solve;
  Operation<MILsmFailureCode*> getFailureCode;
  Operation<int32_t, int32_t> clearBlock;
  Operation<kvr_swp_Mvec8F32*, int32_t> outputMvec;
  Operation<kvr_swp_Mvec8Real*, int32_t> outputMvecReal;
  // A model that has no use for these leaves them empty.
  Operation<const kvr_swp_Mvec8F32*, int32_t> setInitialMvec;
  Operation<const kvr_swp_Mvec8Real*, int32_t> setInitialMvecReal;
  Operation<int32_t, int32_t, double> setCameraParam;
};

}  // namespace solver

using namespace solver;

namespace {

// Converts a model's function to the type of its slot in the table.
template <auto function>
struct Slot;

// Takes the record and argument types apart from the signature of the model's function, so a new
// model needs no adapter written by hand.
template <class Record, class... Arguments, LibraryStatus (*function)(Record*, Arguments...)>
struct Slot<function> {
  // These types are deduced from the table field that receives the address, and the call converts
  // each argument to what the model's function expects. In copy this turns the const Variant
  // pointer into a pointer to the model's record.
  template <class... Given>
  static LibraryStatus call(Variant* variant, Given... arguments) {
    // The downcast is not checked at run time. It holds because a record is only passed to
    // functions from the row that constructed it.
    return function(static_cast<Record*>(variant), static_cast<Arguments>(arguments)...);
  }
};

// The operation's name serves both as the field and as the end of the function's name, so the two
// must match.
#define KVR_SLOT(name, operation) .operation = Slot<kvr_swp_##name##_##operation>::call
#define KVR_COMMON_SLOTS(name)                                                                       \
  .recordSize = sizeof(kvr_swp_##name), .construct = Slot<kvr_swp_construct_##name>::call,           \
  .destruct = Slot<kvr_swp_destruct_##name>::call, KVR_SLOT(name, init), KVR_SLOT(name, clear),      \
  KVR_SLOT(name, changeImageNum), KVR_SLOT(name, copy), KVR_SLOT(name, add), KVR_SLOT(name, addF32), \
  KVR_SLOT(name, addReal), KVR_SLOT(name, solve), KVR_SLOT(name, getFailureCode), KVR_SLOT(name, clearBlock)
// For the models whose output functions carry other names than the fields they fill.
#define KVR_WIDENED_OUTPUTS(name) \
  .outputMvec = Slot<kvr_swp_##name##_outputMvec8>::call, .outputMvecReal = Slot<kvr_swp_##name##_outputMvec8Real>::call
#define KVR_OUTPUTS(name) KVR_SLOT(name, outputMvec), KVR_SLOT(name, outputMvecReal)
// MILsm4 goes without these, which leaves its two fields null.
#define KVR_STARTS(name) KVR_SLOT(name, setInitialMvec), KVR_SLOT(name, setInitialMvecReal)

// By MILsmType.
constexpr Operations kOperations[] = {
    {KVR_COMMON_SLOTS(MILsm3R), KVR_WIDENED_OUTPUTS(MILsm3R), KVR_STARTS(MILsm3R)},
    {KVR_COMMON_SLOTS(MILsm4), KVR_WIDENED_OUTPUTS(MILsm4)},
    {KVR_COMMON_SLOTS(MILsm8), KVR_OUTPUTS(MILsm8), KVR_STARTS(MILsm8)},
    {KVR_COMMON_SLOTS(MILsm8St), KVR_OUTPUTS(MILsm8St), KVR_STARTS(MILsm8St)},
    {KVR_COMMON_SLOTS(MILsm8R), KVR_OUTPUTS(MILsm8R), KVR_STARTS(MILsm8R), KVR_SLOT(MILsm8R, setCameraParam)},
    {KVR_COMMON_SLOTS(MILsm8RFixedPoint), KVR_OUTPUTS(MILsm8RFixedPoint), KVR_STARTS(MILsm8RFixedPoint),
     KVR_SLOT(MILsm8RFixedPoint, setCameraParam)},
};

// The slot is a pointer to a member of Operations, so one helper serves every signature. A const
// handle still passes on a mutable record, since its constness does not reach through the pointer.
LibraryStatus callModel(const kvr_swp_MILsm* self, auto slot, auto... arguments) {
  if (!self->variant) return kErrorState;
  const auto operation = self->operations->*slot;
  // An empty slot counts as success, so a caller may offer a starting motion or camera to any
  // model without asking whether it uses one.
  return operation ? operation(self->variant, arguments...) : kOk;
}

}  // namespace

LibraryStatus kvr_swp_construct_MILsm(kvr_swp_MILsm* self, kvr_swp_Env* env) {
  clearRecord(self);
  self->env = env;
  return kOk;
}

LibraryStatus kvr_swp_destruct_MILsm(kvr_swp_MILsm* self) { return kvr_swp_MILsm_memClear(self); }

LibraryStatus kvr_swp_MILsm_init(kvr_swp_MILsm* self, MILsmType type, int32_t imageNum) {
  // Has to run before the row is replaced, or the old record would be destructed by the new
  // model's function. Whatever the old model had gathered is lost, even if the rest fails.
  kvr_swp_MILsm_memClear(self);
  self->type = type;
  self->imageNum = imageNum;
  // As an unsigned number a negative type becomes very large, so one comparison rejects both ends.
  const auto index = static_cast<uint32_t>(type);
  if (index >= std::size(kOperations)) return kErrorArgument;

  self->operations = &kOperations[index];
  self->variant = static_cast<Variant*>(kvr_swp_Heap2_malloc(self->env, self->operations->recordSize));
  if (!self->variant) return kErrorMemory;
  self->operations->construct(self->variant, self->env);
  const LibraryStatus status = self->operations->init(self->variant, imageNum);
  // The record has been constructed by now, so it can be torn down in the usual way, and a failed
  // start leaves no half-ready model behind.
  if (failed(status)) kvr_swp_MILsm_memClear(self);
  return status;
}

LibraryStatus kvr_swp_MILsm_memClear(kvr_swp_MILsm* self) {
  if (self->variant) {
    // The record is destructed while its memory is still there, and released to the same
    // environment that supplied it.
    self->operations->destruct(self->variant);
    kvr_swp_release(self->env, self->variant);
  }
  return kOk;
}

LibraryStatus kvr_swp_MILsm_copy(kvr_swp_MILsm* self, const kvr_swp_MILsm* source) {
  if (!source->variant) return kErrorState;
  // Initialising would destroy the very record that is about to be read.
  if (self == source) return kOk;
  // Gives the destination a record of the source's type, which the downcasts in the model's copy
  // function depend on.
  const LibraryStatus status = kvr_swp_MILsm_init(self, source->type, source->imageNum);
  return status | callModel(self, &Operations::copy, source->variant);
}

LibraryStatus kvr_swp_MILsm_changeImageNum(kvr_swp_MILsm* self, int32_t imageNum) {
  KVR_TRY(callModel(self, &Operations::changeImageNum, imageNum));
  // Recorded only after the model has accepted the number, because copy initialises its
  // destination from this field.
  self->imageNum = imageNum;
  return kOk;
}

// Only MILsm8R and MILsm8RFixedPoint fill this slot. With the other four models the call changes
// nothing and returns kOk.
LibraryStatus kvr_swp_MILsm_setCameraParam(kvr_swp_MILsm* self, int32_t width, int32_t height, double angleOfView) {
  return callModel(self, &Operations::setCameraParam, width, height, angleOfView);
}

LibraryStatus kvr_swp_MILsm_clear(kvr_swp_MILsm* self) { return callModel(self, &Operations::clear); }

LibraryStatus kvr_swp_MILsm_clearBlock(kvr_swp_MILsm* self, int32_t i, int32_t j) {
  return callModel(self, &Operations::clearBlock, i, j);
}

LibraryStatus kvr_swp_MILsm_add(kvr_swp_MILsm* self, int32_t i, int32_t xi, int32_t yi, int32_t j, int32_t xj,
                                int32_t yj, int32_t weight) {
  return callModel(self, &Operations::add, i, xi, yi, j, xj, yj, weight);
}

LibraryStatus kvr_swp_MILsm_addF32(kvr_swp_MILsm* self, int32_t i, int32_t xi, int32_t yi, int32_t j, int32_t xj,
                                   int32_t yj, int32_t weight) {
  return callModel(self, &Operations::addF32, i, xi, yi, j, xj, yj, weight);
}

// Here i and j both come first, while add and addF32 put each index directly before its own
// coordinates. Integers convert to double silently, so arguments in the wrong order would still
// compile.
LibraryStatus kvr_swp_MILsm_addReal(kvr_swp_MILsm* self, int32_t i, int32_t j, double xi, double yi, double xj,
                                    double yj, double weight) {
  return callModel(self, &Operations::addReal, i, j, xi, yi, xj, yj, weight);
}

LibraryStatus kvr_swp_MILsm_setInitialMvec(kvr_swp_MILsm* self, const kvr_swp_Mvec8F32* motion, int32_t image) {
  return callModel(self, &Operations::setInitialMvec, motion, image);
}

LibraryStatus kvr_swp_MILsm_setInitialMvecReal(kvr_swp_MILsm* self, const kvr_swp_Mvec8Real* motion, int32_t image) {
  return callModel(self, &Operations::setInitialMvecReal, motion, image);
}

LibraryStatus kvr_swp_MILsm_outputMvec(const kvr_swp_MILsm* self, kvr_swp_Mvec8F32* out, int32_t image) {
  return callModel(self, &Operations::outputMvec, out, image);
}

LibraryStatus kvr_swp_MILsm_outputMvecReal(const kvr_swp_MILsm* self, kvr_swp_Mvec8Real* out, int32_t image) {
  return callModel(self, &Operations::outputMvecReal, out, image);
}

LibraryStatus kvr_swp_MILsm_solve(kvr_swp_MILsm* self) { return callModel(self, &Operations::solve); }

// Without a record the code is left untouched, so the status has to be checked before it is read.
LibraryStatus kvr_swp_MILsm_getFailureCode(const kvr_swp_MILsm* self, MILsmFailureCode* code) {
  return callModel(self, &Operations::getFailureCode, code);
}

// The type test guards the unchecked downcast, and other types give null. The record still belongs
// to self, so the pointer is valid only until the next init, memClear, destruct or copy into self.
kvr_swp_MILsm8R* kvr_swp_MILsm_getRotationSolver(kvr_swp_MILsm* self) {
  return self->type == MILsmType::kRotation ? static_cast<kvr_swp_MILsm8R*>(self->variant) : nullptr;
}
