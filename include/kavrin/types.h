/* The types and statuses that the panorama library and the still-image codec share. */
#ifndef KAVRIN_TYPES_H
#define KAVRIN_TYPES_H

#include <stdint.h>

#define KAVRIN_API __attribute__((visibility("default")))

/*
 * The result of a call: 0 is success, and a value with the top bit set is a failure. The statuses of several steps
 * may be combined by OR, so test with KAVRIN_FAILED rather than for one code.
 */
typedef uint32_t LibraryStatus;

#define KAVRIN_FAILED(status) (((status)&0x80000000u) != 0)

#define KAVRIN_OK 0x00000000u
#define KAVRIN_ERROR_GENERAL 0x80000000u     /* A null handle, or a still that was not asked for. */
#define KAVRIN_ERROR_ARGUMENT 0x80000001u    /* An argument is null or out of range. */
#define KAVRIN_ERROR_STATE 0x80000002u       /* The call is out of order. */
#define KAVRIN_ERROR_MEMORY 0x80000004u      /* The work buffer is used up. */
#define KAVRIN_ERROR_DATA 0x80000008u        /* Data is bad or cut short, or could not be read or written. */
#define KAVRIN_ERROR_UNSUPPORTED 0x80000010u /* An unsupported format or mode, or a text that does not fit. */
#define KAVRIN_ERROR_NOT_FOUND 0x80000020u   /* There is no such item. */
#define KAVRIN_ERROR_TIMEOUT 0x80000080u     /* A timed wait expired. */
#define KAVRIN_ERROR_SYSTEM 0xC0000000u      /* A system call failed, or the work buffer is missing or too small. */

/* A rectangle in pixels. */
typedef struct RectInt32 {
  int32_t left, top, right, bottom;
} RectInt32;

/*
 * An image in the caller's memory, its rows without padding. Planar formats use all three planes, semi-planar ones the
 * first two and every other format the first. Subsampled formats round an odd width up to even.
 */
typedef struct kavrin_ImageData {
  int32_t width, height;
  void* plane[3];
} kavrin_ImageData;

/* The same with each plane's bytes per row given. */
typedef struct kavrin_ImageDataEx {
  int32_t width, height;
  void* plane[3];
  int32_t pitch[3];
} kavrin_ImageDataEx;

#endif
