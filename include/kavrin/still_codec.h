/* The still-image codec. */
#ifndef KAVRIN_STILL_CODEC_H
#define KAVRIN_STILL_CODEC_H

#include "kavrin/types.h"

typedef struct kavrin_StillCodecCallback {
  void* context;
  void* slots[13];
} kavrin_StillCodecCallback;

#endif
