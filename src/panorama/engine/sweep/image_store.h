// Keeps the images of a sweep's selected frames by their ids, or asks someone else for them.
#pragma once

#include "collection/kvr_swp_array_list.h"
#include "image/kvr_swp_image.h"

enum class Panorama4ImageListMode : uint32_t {
  kUnset,  // Every operation but memClear gives kErrorState.
  kKeepNothing,
  kKeepPointer,  // The caller keeps the image alive until its id is erased.
  kKeepCopy,
  kKeepReducedCopy,
};

// Each one that is set replaces the store's own answer.
struct Panorama4ImageCallbacks {
  void* user;
  LibraryStatus (*get)(void* user, kvr_swp_Image** out, uint32_t id);
  LibraryStatus (*erase)(void* user, uint32_t id);
  LibraryStatus (*release)(void* user, kvr_swp_Image* image, uint32_t id);
};

struct kvr_swp_Panorama4ImageListManager {
  // The owner's to set before init.
  Panorama4ImageCallbacks callbacks;
  Panorama4ImageListMode mode;
  int32_t reduction;

  // Of the first image, or of the latest reduced copy.
  int32_t width, height;
  ImageFormat format;

  kvr_swp_List<uint32_t> ids;
  kvr_swp_List<kvr_swp_Image*> images;
  kvr_swp_Image placeholder;  // What kKeepNothing hands out: the size and the format, without planes.
  kvr_swp_Env* env;
};

LibraryStatus kvr_swp_construct_Panorama4ImageListManager(kvr_swp_Panorama4ImageListManager* self, kvr_swp_Env* env);
LibraryStatus kvr_swp_destruct_Panorama4ImageListManager(kvr_swp_Panorama4ImageListManager* self);
KVR_LIFE_CYCLE(kvr_swp_, Panorama4ImageListManager);

LibraryStatus kvr_swp_Panorama4ImageListManager_clear(kvr_swp_Panorama4ImageListManager* self);
inline constexpr auto kvr_swp_Panorama4ImageListManager_init = kvr_swp_Panorama4ImageListManager_clear;
LibraryStatus kvr_swp_Panorama4ImageListManager_memClear(kvr_swp_Panorama4ImageListManager* self);

// A failure stores nothing. An id may be added twice; the other operations then find its first entry.
LibraryStatus kvr_swp_Panorama4ImageListManager_add(kvr_swp_Panorama4ImageListManager* self, uint32_t id,
                                                    const kvr_swp_Image* image);
// These two give kErrorGeneral for an id that is not stored.
LibraryStatus kvr_swp_Panorama4ImageListManager_get(kvr_swp_Panorama4ImageListManager* self, kvr_swp_Image** out,
                                                    uint32_t id);
LibraryStatus kvr_swp_Panorama4ImageListManager_erase(kvr_swp_Panorama4ImageListManager* self, uint32_t id);
// Hands back an image that get gave out.
LibraryStatus kvr_swp_Panorama4ImageListManager_release(kvr_swp_Panorama4ImageListManager* self, kvr_swp_Image* image,
                                                        uint32_t id);

// The array holds until the store next changes.
LibraryStatus kvr_swp_Panorama4ImageListManager_getImageIDList(const kvr_swp_Panorama4ImageListManager* self,
                                                               int32_t* count, const uint32_t** ids);

namespace engine {

// Callbacks through which another store serves this one's images.
Panorama4ImageCallbacks callbacksServedBy(kvr_swp_Panorama4ImageListManager* store);

// Like get, for those who read the pixels: an image without any is released again and gives kErrorState.
LibraryStatus getPixels(kvr_swp_Panorama4ImageListManager* store, kvr_swp_Image** out, uint32_t id);

}  // namespace engine
