#include <kavrin/still_codec.h>
#include <kavrin/wide_shot.h>
#include <stddef.h>

/* The two calls pull most of both libraries into the link. Each must refuse to work without a handle. */
int main(void) {
  return !KAVRIN_FAILED(kavrin_WideShot_start(NULL)) || !KAVRIN_FAILED(kavrin_StillCodec_process(NULL));
}
