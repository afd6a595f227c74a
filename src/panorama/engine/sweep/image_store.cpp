/*
 * Stores images by id in two parallel lists, where ids[i] belongs to images[i], so that add, erase
 * and clear must change both. The mode decides what an entry holds: a null pointer, the caller's
 * pointer, or an owned copy of full or reduced size. A get or release callback answers in the
 * store's stead, and callbacksServedBy wraps one store as such callbacks for another. Readers
 * borrow an image through get or getPixels and hand it back through release.
 */
#include "panorama/engine/sweep/image_store.h"

#include "core/kvr_swp_allocation.h"
#include "panorama/canvas/tiles/image_func.h"

namespace {

using Store = kvr_swp_Panorama4ImageListManager;
using enum Panorama4ImageListMode;

// Relies on the order of the enumerators: a new mode must stand between these two to be accepted.
// The zero of a cleared record is kUnset and falls outside.
bool isUsable(const Store& self) { return self.mode >= kKeepNothing && self.mode <= kKeepReducedCopy; }
bool ownsImages(const Store& self) { return self.mode == kKeepCopy || self.mode == kKeepReducedCopy; }

// The list's size when the id is not stored.
int32_t indexOf(const Store& self, uint32_t id) {
  return static_cast<int32_t>(std::ranges::find(self.ids, id) - self.ids.begin());
}

// Ownership is judged by the present mode, not noted per entry, so the mode may change only while
// the store is empty. Otherwise copies would be leaked, or a caller's image destroyed.
LibraryStatus discardIfOwned(Store* self, kvr_swp_Image* image) {
  if (!image || !ownsImages(*self)) return kOk;
  const LibraryStatus status = kvr_swp_destruct_Image(image);
  return status | kvr_swp_release(self->env, image);
}

LibraryStatus reduce(kvr_swp_Image* copy, const kvr_swp_Image* image, int32_t reduction) {
  // Keeps the divisions below from dividing by zero. They round down: 4000 x 3000 reduced by 3
  // gives 1333 x 1000.
  if (reduction < 1) return kErrorState;
  kvr_swp_Panorama4ImageFunc table;
  KVR_TRY(kvr_swp_Panorama4ImageFunc_getFuncTable(&table, image->format, kSamplingBilinear, kUnknownRotation));
  KVR_TRY(kvr_swp_Image_init(copy, image->width / reduction, image->height / reduction, nullptr, image->format));
  return table.reduce(copy, image, reduction);
}

// `entry` may hold an unfinished copy after a failure.
LibraryStatus makeEntry(Store* self, kvr_swp_Image** entry, const kvr_swp_Image* image) {
  if (self->mode == kKeepPointer) *entry = const_cast<kvr_swp_Image*>(image);
  if (!ownsImages(*self)) return kOk;
  *entry = kvr_swp_allocate<kvr_swp_Image>(self->env);
  if (!*entry) return kErrorMemory;
  // Constructed before the copying, which can fail, so that discardIfOwned finds an image it can
  // destruct.
  kvr_swp_construct_Image(*entry, self->env);
  return self->mode == kKeepCopy ? kvr_swp_Image_copy(*entry, image) : reduce(*entry, image, self->reduction);
}

void describe(Store* self, const kvr_swp_Image& image) {
  self->width = image.width;
  self->height = image.height;
  self->format = image.format;
}

}  // namespace

LibraryStatus kvr_swp_construct_Panorama4ImageListManager(Store* self, kvr_swp_Env* env) {
  clearRecord(self);
  self->env = env;
  return kvr_swp_construct_List(&self->ids, env) | kvr_swp_construct_List(&self->images, env) |
         kvr_swp_construct_Image(&self->placeholder, env);
}

LibraryStatus kvr_swp_destruct_Panorama4ImageListManager(Store* self) {
  const LibraryStatus status = kvr_swp_Panorama4ImageListManager_memClear(self);
  return status | kvr_swp_destruct_ArrayList(&self->ids) | kvr_swp_destruct_ArrayList(&self->images) |
         kvr_swp_destruct_Image(&self->placeholder);
}

LibraryStatus kvr_swp_Panorama4ImageListManager_clear(Store* self) {
  if (!isUsable(*self)) return kErrorState;
  LibraryStatus status = kOk;
  for (kvr_swp_Image* image : self->images) status |= discardIfOwned(self, image);
  // A width of zero tells add that the next image is the first. The mode, the reduction and the
  // callbacks stay as they are.
  describe(self, {});
  return status | kvr_swp_ArrayList_clear(&self->ids) | kvr_swp_ArrayList_clear(&self->images);
}

LibraryStatus kvr_swp_Panorama4ImageListManager_memClear(Store* self) {
  // A store that was constructed but never given a mode has nothing to clear, and its destruction
  // must not count as an error.
  return self->mode == kUnset ? kOk : kvr_swp_Panorama4ImageListManager_clear(self);
}

LibraryStatus kvr_swp_Panorama4ImageListManager_add(Store* self, uint32_t id, const kvr_swp_Image* image) {
  if (!isUsable(*self)) return kErrorState;
  kvr_swp_Image* entry = nullptr;
  // The ids grow last, so their count is the true size. If three images are stored and adding the
  // fourth id fails, the images are cut from four back to three and the new copy is discarded.
  ScopeExit undo([&] {
    discardIfOwned(self, entry);
    kvr_swp_ArrayList_resize(&self->images, self->ids.size);
  });
  KVR_TRY(makeEntry(self, &entry, image));
  KVR_TRY(kvr_swp_ArrayList_add(&self->images, &entry));
  KVR_TRY(kvr_swp_ArrayList_add(&self->ids, &id));
  undo.dismiss();

  // Reduced copies have another size than the image passed in, so the entry is described instead.
  // In the other modes only the first image counts.
  if (self->mode == kKeepReducedCopy) {
    describe(self, *entry);
  } else if (self->width < 1) {
    describe(self, *image);
  }
  return kOk;
}

LibraryStatus kvr_swp_Panorama4ImageListManager_get(Store* self, kvr_swp_Image** out, uint32_t id) {
  // The callback comes before the check of the mode and the search, so it may serve ids that this
  // store has never seen.
  if (self->callbacks.get) return self->callbacks.get(self->callbacks.user, out, id);
  if (!isUsable(*self)) return kErrorState;
  const int32_t index = indexOf(*self, id);
  if (index == self->ids.size) return kErrorGeneral;
  // One placeholder serves all ids, so each get in this mode yields the same pointer.
  if (self->mode == kKeepNothing) {
    self->placeholder.width = self->width;
    self->placeholder.height = self->height;
    self->placeholder.format = self->format;
  }
  *out = self->mode == kKeepNothing ? &self->placeholder : self->images[index];
  return kOk;
}

LibraryStatus kvr_swp_Panorama4ImageListManager_erase(Store* self, uint32_t id) {
  if (!isUsable(*self)) return kErrorState;
  const int32_t index = indexOf(*self, id);
  if (index == self->ids.size) return kErrorGeneral;
  // The owner is told first, but its failure does not stop the removal; it only shows in the
  // returned status.
  LibraryStatus status = self->callbacks.erase ? self->callbacks.erase(self->callbacks.user, id) : kOk;
  status |= discardIfOwned(self, self->images[index]);
  return status | kvr_swp_ArrayList_erase(&self->ids, index) | kvr_swp_ArrayList_erase(&self->images, index);
}

LibraryStatus kvr_swp_Panorama4ImageListManager_release(Store* self, kvr_swp_Image* image, uint32_t id) {
  if (self->callbacks.release) return self->callbacks.release(self->callbacks.user, image, id);
  // Get lends its own images without counting, so there is nothing to undo.
  return isUsable(*self) ? kOk : kErrorState;
}

LibraryStatus kvr_swp_Panorama4ImageListManager_getImageIDList(const Store* self, int32_t* count,
                                                               const uint32_t** ids) {
  *count = self->ids.size;
  *ids = self->ids.begin();
  return kOk;
}

Panorama4ImageCallbacks engine::callbacksServedBy(Store* store) {
  const auto get = [](void* user, kvr_swp_Image** out, uint32_t id) {
    return kvr_swp_Panorama4ImageListManager_get(static_cast<Store*>(user), out, id);
  };
  const auto release = [](void* user, kvr_swp_Image* image, uint32_t id) {
    return kvr_swp_Panorama4ImageListManager_release(static_cast<Store*>(user), image, id);
  };
  // The store's address travels as `user`, so the store must outlive the callbacks. With no erase
  // among them, erasing an id in the other store leaves this one untouched.
  return {store, get, nullptr, release};
}

LibraryStatus engine::getPixels(Store* store, kvr_swp_Image** out, uint32_t id) {
  *out = nullptr;
  KVR_TRY(kvr_swp_Panorama4ImageListManager_get(store, out, id));
  if (!*out) return kErrorState;
  if (hasPlanes(*out)) return kOk;
  // The pointer is cleared as the image goes back, so the caller cannot use it or release it
  // twice. Placeholders end here, as they have no planes.
  return kErrorState | kvr_swp_Panorama4ImageListManager_release(store, std::exchange(*out, nullptr), id);
}
