/*
 * sweep FOLDER OUTPUT.jpg [DEGREES]: joins a folder of JPEG frames into a panorama, as a camera application would.
 *
 * Each frame, reduced, is a preview frame, and in full it is the still when the library asks for one. DEGREES is the
 * camera's angle of view along the diagonal (66). The panorama is cropped to its largest rectangle without a gap and
 * saved with the first frame's EXIF, a thumbnail and the XMP by which galleries know a panorama. It uses nothing but
 * the public headers, and frees all that it allocates.
 */
#define _GNU_SOURCE /* For versionsort, which orders numbered names by their numbers. */
#include <dirent.h>
#include <errno.h>
#include <kavrin/still_codec.h>
#include <kavrin/wide_shot.h>
#include <libgen.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#define FORMAT "YVU420_SEMIPLANAR" /* NV21: the frames, the stills and the panorama. */
#define LONGEST_PREVIEW_SIDE 640
#define SHORTEST_FRAME_SIDE 64
#define FEWEST_FRAMES 2
#define NARROWEST_VIEW 5.0 /* From a long telephoto lens to the widest that keeps lines straight. */
#define WIDEST_VIEW 135.0
#define SWEEP_DEGREES 360.0 /* calcImageSize sizes no further than a capture can draw. */
#define WIDEST_JPEG 8192    /* The decoder's work buffer is sized before it sees a frame. */
#define POSTVIEW_BYTES 47
#define GALLERY_BYTES (2 + 65535)
#define UPRIGHT 1

/* Tags of the EXIF that are the panorama's own, or that point into the frame's file and would be false in another. */
enum { TAG_IMAGE_WIDTH = 256, TAG_IMAGE_LENGTH = 257, TAG_ORIENTATION = 274, TAG_MAKER_NOTE = 37500 };
enum { TAG_PIXEL_X_DIMENSION = 40962, TAG_PIXEL_Y_DIMENSION = 40963 };
static const uint16_t FILE_OFFSET_TAGS[] = {273, 288, 324, 330, 519, 520, 521, 33424};
/* The copied tags leave room for the thumbnail and for the tags that the codec writes in the 0th directory. */
#define EXIF_BYTES (65535 - 8192)
#define FIRST_IFD_ENTRIES (64 - 7)

/* ---- Statuses and messages ---- */

static const struct {
  LibraryStatus code;
  const char* name;
} FAILURES[] = {{KAVRIN_ERROR_ARGUMENT, "ARGUMENT"},       {KAVRIN_ERROR_STATE, "STATE"},
                {KAVRIN_ERROR_MEMORY, "MEMORY"},           {KAVRIN_ERROR_DATA, "DATA"},
                {KAVRIN_ERROR_UNSUPPORTED, "UNSUPPORTED"}, {KAVRIN_ERROR_NOT_FOUND, "NOT_FOUND"},
                {KAVRIN_ERROR_TIMEOUT, "TIMEOUT"},         {KAVRIN_ERROR_SYSTEM, "SYSTEM"}};

/* Says what failed, with the names of the failures that the status combines and its number. 0 when it failed. */
static int check(LibraryStatus status, const char* what, const char* path) {
  if (status == KAVRIN_OK) return 1;
  char names[128] = "";
  for (size_t i = 0; i < sizeof FAILURES / sizeof FAILURES[0]; i++) {
    if ((status & FAILURES[i].code) != FAILURES[i].code) continue;
    if (names[0]) strcat(names, " | ");
    strcat(names, FAILURES[i].name);
  }
  if (status == KAVRIN_ERROR_GENERAL) strcpy(names, "GENERAL");
  fprintf(stderr, "%s%s%s (%s%s0x%08X).\n", what, path ? " " : "", path ? path : "", names, names[0] ? ", " : "",
          (unsigned)status);
  return 0;
}

/* As "FOLDER has no JPEG files." */
static int fail(const char* complaint, const char* path) {
  fprintf(stderr, "%s%s%s\n", path ? path : "", path ? " " : "", complaint);
  return 0;
}

/* ---- The codec ---- */

/* An instance in a work buffer of its own, which lasts until closeCodec. */
typedef struct Codec {
  kavrin_StillCodec handle;
  void* buffer;
} Codec;

static LibraryStatus openCodec(Codec* codec, int width, int height, uint32_t functions,
                               const kavrin_StillCodecCallback* callbacks) {
  uint32_t size = kavrin_StillCodec_getBufferSize(FORMAT, width, height, width, height, functions);
  codec->buffer = size <= INT32_MAX ? malloc(size) : NULL;
  if (!codec->buffer) return KAVRIN_ERROR_MEMORY;
  LibraryStatus status = kavrin_StillCodec_initialize(&codec->handle, codec->buffer, (int)size, callbacks);
  if (KAVRIN_FAILED(status)) {
    free(codec->buffer);
    codec->buffer = NULL;
  }
  return status;
}

static LibraryStatus closeCodec(Codec* codec) {
  if (!codec->buffer) return KAVRIN_OK;
  LibraryStatus status = kavrin_StillCodec_finalize(&codec->handle);
  free(codec->buffer);
  codec->buffer = NULL;
  return status;
}

/* Sets up a job on the instance and starts it on the file. Whatever it gives, stop comes next. */
static LibraryStatus startDecode(Codec* codec, StillCodecFunction function, const char* path) {
  LibraryStatus status;
  if (KAVRIN_FAILED(status = kavrin_StillCodec_setImageFormat(&codec->handle, FORMAT)) ||
      KAVRIN_FAILED(status = kavrin_StillCodec_setFunction(&codec->handle, function)) ||
      KAVRIN_FAILED(status = kavrin_StillCodec_setInputFile(&codec->handle, path, (int)strlen(path))))
    return status;
  return kavrin_StillCodec_start(&codec->handle);
}

/* Ends the job, and gives the first failure. */
static LibraryStatus stopJob(Codec* codec, LibraryStatus status) {
  LibraryStatus stopped = kavrin_StillCodec_stop(&codec->handle);
  return KAVRIN_FAILED(status) ? status : stopped;
}

/* The picture is centred and not scaled: a frame that is a little larger loses its edges. */
static LibraryStatus decodeFrame(Codec* codec, const char* path, const kavrin_ImageData* image) {
  LibraryStatus status;
  if (!KAVRIN_FAILED(status = startDecode(codec, KAVRIN_FUNCTION_DECODE, path)) &&
      !KAVRIN_FAILED(status = kavrin_StillCodec_setOutputImage(&codec->handle, image)))
    status = kavrin_StillCodec_process(&codec->handle);
  return stopJob(codec, status);
}

/* What the folder's file is. */
typedef struct FrameInfo {
  uint32_t width, height; /* 0 x 0 unless it is a whole JPEG: the codec would fill one that is cut short with grey. */
  int isPanorama;         /* It has the postview segment that a panorama is saved with. */
} FrameInfo;

static FrameInfo inspectFrame(Codec* codec, const char* path) {
  FrameInfo info = {0, 0, 0};
  kavrin_StillCodecAppSegmentInfo segments;
  if (!KAVRIN_FAILED(startDecode(codec, KAVRIN_FUNCTION_DECODE, path)) &&
      !KAVRIN_FAILED(kavrin_StillCodec_getImageSize(&codec->handle, &info.width, &info.height)) &&
      !KAVRIN_FAILED(kavrin_StillCodec_getAppSegmentInfo(&codec->handle, &segments))) {
    for (int i = 0; i < (int)segments.count[9] && !info.isPanorama; i++) {
      char head[8];
      uint32_t size = sizeof head;
      info.isPanorama = !KAVRIN_FAILED(kavrin_StillCodec_getAppSegmentPartial(&codec->handle, 9, i, head, &size, 0)) &&
                        size == sizeof head && memcmp(head + 4, "QXNL", 4) == 0;
    }
  }
  kavrin_StillCodec_stop(&codec->handle);

  unsigned char end[2] = {0};
  FILE* file = fopen(path, "rb");
  if (!file || fseek(file, -2, SEEK_END) != 0 || fread(end, 1, 2, file) != 2 || end[0] != 0xFF || end[1] != 0xD9)
    info.width = info.height = 0;
  if (file) fclose(file);
  return info;
}

/*
 * The encoder writes through these, and fetches the panorama's segments from the list in `user`. The file is on the
 * device once it is closed.
 */
typedef struct SegmentList {
  unsigned char postview[POSTVIEW_BYTES];
  unsigned char gallery[GALLERY_BYTES];
  const unsigned char* entry[2];
  uint32_t size[2];
  int count;
} SegmentList;

static int segmentData(void* user, void* buffer, uint32_t* size, int index) {
  const SegmentList* list = user;
  if (index < 0 || index >= list->count || *size < list->size[index]) return 1;
  memcpy(buffer, list->entry[index], list->size[index]);
  *size = list->size[index];
  return 0;
}

/* ---- The EXIF of the first frame ---- */

/* By TIFF type, from 1. */
static LibraryStatus (*const GET_TAG[])(kavrin_StillCodec*, StillCodecIfd, uint32_t, const void**, uint32_t*) = {
    kavrin_StillCodec_getExifTagUint8,     kavrin_StillCodec_getExifTagAscii,     kavrin_StillCodec_getExifTagUint16,
    kavrin_StillCodec_getExifTagUint32,    kavrin_StillCodec_getExifTagUrational, kavrin_StillCodec_getExifTagInt8,
    kavrin_StillCodec_getExifTagUndefined, kavrin_StillCodec_getExifTagInt16,     kavrin_StillCodec_getExifTagInt32,
    kavrin_StillCodec_getExifTagRational,  kavrin_StillCodec_getExifTagFloat,     kavrin_StillCodec_getExifTagDouble};

/* The setters copy the values, which need no alignment. */
static LibraryStatus setTag(kavrin_StillCodec* codec, StillCodecIfd ifd, const kavrin_StillCodecTagInfo* tag,
                            const void* values) {
  switch (tag->type) {
    case 1: return kavrin_StillCodec_setExifTagUint8(codec, ifd, tag->tag, values, tag->count);
    case 2: return kavrin_StillCodec_setExifTagAscii(codec, ifd, tag->tag, values, tag->count);
    case 3: return kavrin_StillCodec_setExifTagUint16(codec, ifd, tag->tag, values, tag->count);
    case 4: return kavrin_StillCodec_setExifTagUint32(codec, ifd, tag->tag, values, tag->count);
    case 5: return kavrin_StillCodec_setExifTagUrational(codec, ifd, tag->tag, values, tag->count);
    case 6: return kavrin_StillCodec_setExifTagInt8(codec, ifd, tag->tag, values, tag->count);
    case 7: return kavrin_StillCodec_setExifTagUndefined(codec, ifd, tag->tag, values, tag->count);
    case 8: return kavrin_StillCodec_setExifTagInt16(codec, ifd, tag->tag, values, tag->count);
    case 9: return kavrin_StillCodec_setExifTagInt32(codec, ifd, tag->tag, values, tag->count);
    case 10: return kavrin_StillCodec_setExifTagRational(codec, ifd, tag->tag, values, tag->count);
    case 11: return kavrin_StillCodec_setExifTagFloat(codec, ifd, tag->tag, values, tag->count);
    default: return kavrin_StillCodec_setExifTagDouble(codec, ifd, tag->tag, values, tag->count);
  }
}

static int isLeftOut(StillCodecIfd ifd, uint16_t tag) {
  if (tag == TAG_MAKER_NOTE || (tag == TAG_ORIENTATION && ifd == KAVRIN_IFD_0TH)) return 1;
  for (size_t i = 0; i < sizeof FILE_OFFSET_TAGS / sizeof FILE_OFFSET_TAGS[0]; i++) {
    if (tag == FILE_OFFSET_TAGS[i]) return 1;
  }
  return 0;
}

/* The codec keeps a place in the 0th directory for the resolution, its unit and the chroma's siting. */
static int takesAnEntry(StillCodecIfd ifd, uint16_t tag) {
  return ifd == KAVRIN_IFD_0TH && tag != 282 && tag != 283 && tag != 296 && tag != 531;
}

/* The panorama's size where the frame has its own. */
static const uint32_t* sideFor(StillCodecIfd ifd, uint16_t tag, const uint32_t size[2]) {
  if (ifd == KAVRIN_IFD_0TH && (tag == TAG_IMAGE_WIDTH || tag == TAG_IMAGE_LENGTH)) return &size[tag - TAG_IMAGE_WIDTH];
  if (ifd == KAVRIN_IFD_EXIF && (tag == TAG_PIXEL_X_DIMENSION || tag == TAG_PIXEL_Y_DIMENSION))
    return &size[tag - TAG_PIXEL_X_DIMENSION];
  return NULL;
}

/*
 * Copies the tags of the frame that `reader` has started into the encode, but for the thumbnail's directory. Gives 0
 * when one could not be copied.
 */
static int copyExif(kavrin_StillCodec* reader, kavrin_StillCodec* writer, const uint32_t size[2]) {
  int complete = 1;
  uint32_t bytes = 0, firstIfdEntries = 0;
  for (StillCodecIfd ifd = KAVRIN_IFD_0TH; ifd < KAVRIN_IFD_1ST; ifd++) {
    kavrin_StillCodecTagInfo info[64];
    uint32_t count = 0;
    if (KAVRIN_FAILED(kavrin_StillCodec_getExifTagCount(reader, ifd, &count)) ||
        KAVRIN_FAILED(kavrin_StillCodec_getExifTagsInfo(reader, ifd, info, 64)))
      return 0;
    for (uint32_t i = 0; i < count && i < 64; i++) {
      const kavrin_StillCodecTagInfo* tag = &info[i];
      uint32_t written = 12 + (tag->byteSize > 4 ? tag->byteSize + (tag->byteSize & 1) : 0);
      /* A getter finds the first of a tag. */
      uint32_t first = 0;
      while (info[first].tag != tag->tag) first++;
      if (first < i || tag->type < 1 || tag->type > 12 || isLeftOut(ifd, tag->tag)) continue;
      if (bytes + written > EXIF_BYTES || (takesAnEntry(ifd, tag->tag) && firstIfdEntries == FIRST_IFD_ENTRIES)) {
        complete = 0;
        continue;
      }
      const void* values;
      const uint32_t* side = sideFor(ifd, tag->tag, size);
      LibraryStatus status = GET_TAG[tag->type - 1](reader, ifd, tag->tag, &values, NULL);
      if (!KAVRIN_FAILED(status))
        status = side ? kavrin_StillCodec_setExifTagUint32(writer, ifd, tag->tag, side, 1)
                      : setTag(writer, ifd, tag, values);
      if (KAVRIN_FAILED(status)) {
        complete = 0;
        continue;
      }
      bytes += written;
      firstIfdEntries += takesAnEntry(ifd, tag->tag);
    }
  }
  return complete;
}

/* ---- The frames ---- */

typedef struct Run {
  const char *folder, *output;
  double angleOfView;
  char** frames; /* The paths of those that can be used, in order. */
  int count;
  uint32_t frameWidth, frameHeight;
  Codec decoder;
  kavrin_WideShotParam param;
  void *buffer, *shot;
  int used; /* The frames up to the panorama's end. */
  int stills;
  int lostAt; /* The frame, from 1, where tracking failed. */
} Run;

/* Names that do not start with a dot and end with .jpg or .jpeg in any case. */
static int hasJpegName(const struct dirent* entry) {
  const char* name = entry->d_name;
  size_t length = strlen(name);
  return name[0] != '.' && ((length > 4 && strcasecmp(name + length - 4, ".jpg") == 0) ||
                            (length > 5 && strcasecmp(name + length - 5, ".jpeg") == 0));
}

/* Adds a frame of the first one's size, and skips others with a warning. Gives 0 when the run cannot go on. */
static int addFrame(Run* run, char* path, int isOutput) {
  FrameInfo frame = inspectFrame(&run->decoder, path);
  int usable = 1;
  /* Saving into the folder must not cost a frame. */
  if (isOutput && (frame.width == 0 || !frame.isPanorama)) {
    usable = fail("is one of the frames.", run->output);
  } else if (frame.width == 0) {
    printf("Skipping %s: it is cut short, or is not a JPEG that can be read.\n", path);
  } else if (frame.isPanorama) {
    printf("Skipping %s: it is a panorama.\n", path);
  } else if (run->count == 0 && (frame.width < SHORTEST_FRAME_SIDE || frame.height < SHORTEST_FRAME_SIDE)) {
    usable = fail("is too small.", path);
  } else if (run->count > 0 && (frame.width != run->frameWidth || frame.height != run->frameHeight)) {
    printf("Skipping %s: it is %u x %u, but the first frame is %u x %u.\n", path, (unsigned)frame.width,
           (unsigned)frame.height, (unsigned)run->frameWidth, (unsigned)run->frameHeight);
  } else {
    run->frameWidth = frame.width;
    run->frameHeight = frame.height;
    run->frames[run->count++] = path;
    return 1;
  }
  free(path);
  return usable;
}

/* The folder's JPEG files in the order of their names, numbers compared as numbers. */
static int findFrames(Run* run) {
  struct dirent** entries;
  int entryCount = scandir(run->folder, &entries, hasJpegName, versionsort);
  if (entryCount < 0 && (errno == ENOENT || errno == ENOTDIR)) return fail("is not a folder.", run->folder);
  if (entryCount < 0) {
    fprintf(stderr, "Cannot read %s: %s.\n", run->folder, strerror(errno));
    return 0;
  }
  struct stat output, file;
  int hasOutput = stat(run->output, &output) == 0, listed = 0, usable = 1;
  run->frames = calloc(entryCount + 1, sizeof *run->frames);
  for (int i = 0; i < entryCount; i++) {
    char* path = run->frames && usable ? malloc(strlen(run->folder) + strlen(entries[i]->d_name) + 2) : NULL;
    if (path) sprintf(path, "%s/%s", run->folder, entries[i]->d_name);
    free(entries[i]);
    if (!path || stat(path, &file) != 0 || !S_ISREG(file.st_mode)) {
      free(path);
      continue;
    }
    listed++;
    usable = addFrame(run, path, hasOutput && file.st_dev == output.st_dev && file.st_ino == output.st_ino);
  }
  free(entries);
  if (!run->frames) return fail("Out of memory.", NULL);
  if (!usable) return 0;
  if (listed == 0) return fail("has no JPEG files.", run->folder);
  if (run->count < FEWEST_FRAMES) {
    fprintf(stderr, "Only %d of the frames in %s can be read, too few for a sweep.\n", run->count, run->folder);
    return 0;
  }
  return 1;
}

/* Of even sizes, with the chroma right behind the luma as the frames have it. */
static int allocate(kavrin_ImageData* image) {
  size_t luma = (size_t)image->width * image->height;
  image->plane[0] = calloc(luma * 3 / 2, 1);
  image->plane[1] = image->plane[0] ? (char*)image->plane[0] + luma : NULL;
  return image->plane[0] != NULL;
}

/* Makes a preview frame of a still: each pixel is the mean of a square of `factor` pixels a side. */
static void reduce(const kavrin_ImageData* still, const kavrin_ImageData* frame) {
  int factor = still->width / frame->width;
  const unsigned char* in = still->plane[0];
  unsigned char* out = frame->plane[0];
  for (int row = 0; row < frame->height * 3 / 2; row++) {
    /* The chroma rows follow the luma rows, and hold pairs. */
    int group = row < frame->height ? 1 : 2;
    for (int x = 0; x < frame->width; x++) {
      size_t corner = (size_t)row * factor * still->width + (size_t)(x - x % group) * factor + x % group;
      int sum = 0;
      for (int down = 0; down < factor; down++) {
        for (int across = 0; across < factor; across++)
          sum += in[corner + (size_t)down * still->width + across * group];
      }
      *out++ = (unsigned char)((sum + factor * factor / 2) / (factor * factor));
    }
  }
}

/* ---- The capture ---- */

/* Sizes the frames, the stills and both images, and allocates the images. */
static int begin(Run* run) {
  kavrin_WideShotParam* param = &run->param;
  /* The stills lose a few pixels at the edges if that makes them a whole multiple of an even preview size. */
  uint32_t longer = run->frameWidth > run->frameHeight ? run->frameWidth : run->frameHeight;
  int32_t factor = (int32_t)((longer - 1) / LONGEST_PREVIEW_SIDE + 1);
  param->direction = KAVRIN_DIRECTION_ANY;
  param->format = FORMAT;
  param->preview_width = (int32_t)run->frameWidth / factor & ~1;
  param->preview_height = (int32_t)run->frameHeight / factor & ~1;
  param->still_width = param->preview_width * factor;
  param->still_height = param->preview_height * factor;
  param->angle_of_view_degree = run->angleOfView;
  param->preview_shrink_ratio = 4;
  /* Upper bounds, which calcImageSize lowers. */
  param->preview_image = (kavrin_ImageData){.width = 65534, .height = 65534};
  param->dst_image = (kavrin_ImageData){.width = 65534, .height = 65534};
  param->draw_cur_image = 1;
  param->use_threshold = 4;
  param->far_threshold = 100;

  uint32_t scratchSize = kavrin_WideShot_getBufferSizeForCalc();
  void* scratch = malloc(scratchSize);
  if (!scratch) return fail("Out of memory.", NULL);
  LibraryStatus status = kavrin_WideShot_calcImageSize(param, scratch, scratchSize, SWEEP_DEGREES);
  free(scratch);
  if (!check(status, "Cannot size the panorama", NULL)) return 0;
  if (!allocate(&param->preview_image) || !allocate(&param->dst_image)) return fail("Out of memory.", NULL);
  return 1;
}

static const char* adviceFor(WideShotGuidance guidance, WideShotDirection direction) {
  int isLevel = direction == KAVRIN_DIRECTION_LEFT || direction == KAVRIN_DIRECTION_RIGHT;
  switch (guidance) {
    case KAVRIN_GUIDANCE_OUT_OF_MEMORY: return "out of memory";
    case KAVRIN_GUIDANCE_FRAME_FAILED: return "the frame could not be used";
    case KAVRIN_GUIDANCE_HOLD_STILL: return "hold still";
    case KAVRIN_GUIDANCE_TOO_FAST: return "slow down";
    case KAVRIN_GUIDANCE_TOO_FAR: return "go back to the panorama";
    case KAVRIN_GUIDANCE_FAR_OFF_NEGATIVE_SIDE: return isLevel ? "aim much lower" : "aim much further right";
    case KAVRIN_GUIDANCE_FAR_OFF_POSITIVE_SIDE: return isLevel ? "aim much higher" : "aim much further left";
    case KAVRIN_GUIDANCE_OFF_NEGATIVE_SIDE: return isLevel ? "aim lower" : "aim further right";
    case KAVRIN_GUIDANCE_OFF_POSITIVE_SIDE: return isLevel ? "aim higher" : "aim further left";
    default: return "";
  }
}

/* Runs the sweep over the frames until the panorama or the tracking ends. Gives 0 on a failure. */
static int sweep(Run* run) {
  kavrin_WideShotParam* param = &run->param;
  kavrin_ImageData frame = {.width = param->preview_width, .height = param->preview_height};
  if (!allocate(&frame)) return fail("Out of memory.", NULL);
  WideShotDirection direction = KAVRIN_DIRECTION_ANY;
  int settled = 0; /* The direction. */
  const char* lastAdvice = "";
  int ok = 1;
  for (int i = 0; ok && i < run->count; i++) {
    const char* path = run->frames[i];
    kavrin_ImageData still = {.width = param->still_width, .height = param->still_height};
    if (!allocate(&still)) {
      ok = fail("Out of memory.", NULL);
      break;
    }
    ok = check(decodeFrame(&run->decoder, path, &still), "Cannot decode", path);
    int32_t id = -1;
    WideShotGuidance guidance = KAVRIN_GUIDANCE_NONE;
    /* A still at the last frame takes the panorama to the very end of the sweep. */
    int32_t state = i == run->count - 1;
    if (ok) {
      reduce(&still, &frame);
      ok = check(kavrin_WideShot_attachPreview(&run->shot, &frame, state, &id, NULL, &guidance), "Cannot track", path);
    }
    /* Whatever the frames show from here on would be placed by guesswork. */
    if (ok && guidance == KAVRIN_GUIDANCE_TRACKING_LOST) {
      printf("Frame %d of %d: lost track of the camera, so the sweep ends here\n", i + 1, run->count);
      run->lostAt = i + 1;
      free(still.plane[0]);
      break;
    }
    /* No still is asked for there, since none would be drawn. */
    if (ok && guidance == KAVRIN_GUIDANCE_PAST_END) {
      printf("Frame %d of %d: the panorama ends here\n", i + 1, run->count);
      free(still.plane[0]);
      break;
    }
    /* The library frees a still that it has taken, once it is done with it. */
    if (ok && id >= 0) {
      ok = check(kavrin_WideShot_attachStillImage(&run->shot, &still, id, NULL, free, still.plane[0]), "Cannot add",
                 path);
      if (ok) printf("Frame %d of %d: still %d\n", i + 1, run->count, ++run->stills);
    }
    if (!ok || id < 0) free(still.plane[0]);
    if (!ok) break;
    run->used = i + 1;

    ok = check(kavrin_WideShot_getCurrentDirection(&run->shot, &direction), "Cannot tell the direction", NULL);
    if (ok && !settled && direction != KAVRIN_DIRECTION_ANY) {
      static const char* const NAMES[] = {"left", "right", "up", "down"};
      printf("Frame %d of %d: sweeping %s\n", i + 1, run->count, NAMES[direction - KAVRIN_DIRECTION_LEFT]);
      settled = 1;
    }
    const char* advice = ok ? adviceFor(guidance, direction) : "";
    if (*advice && strcmp(advice, lastAdvice) != 0) printf("Frame %d of %d: %s\n", i + 1, run->count, advice);
    lastAdvice = advice;
  }
  free(frame.plane[0]);
  if (ok && !settled) return fail("The camera does not turn in these frames, or too far from one to the next.", NULL);
  return ok;
}

/* The part of the panorama in `rect`, on even pixels, as the codec takes it. Gives 0 when nothing is left. */
static int cropView(const kavrin_ImageData* image, RectInt32 rect, kavrin_ImageDataEx* view) {
  int32_t left = rect.left < 0 ? 0 : rect.left & ~1, top = rect.top < 0 ? 0 : rect.top & ~1;
  int32_t right = rect.left + ((rect.right - rect.left) & ~1), bottom = rect.top + ((rect.bottom - rect.top) & ~1);
  right = right > (image->width & ~1) ? image->width & ~1 : right & ~1;
  bottom = bottom > (image->height & ~1) ? image->height & ~1 : bottom & ~1;
  if (right <= left || bottom <= top) return 0;
  int32_t pitch = (image->width + 1) & ~1;
  *view = (kavrin_ImageDataEx){.width = right - left, .height = bottom - top};
  view->pitch[0] = image->width;
  view->pitch[1] = pitch;
  view->plane[0] = (char*)image->plane[0] + (size_t)image->width * top + left;
  view->plane[1] = (char*)image->plane[1] + (size_t)pitch * (top / 2) + left;
  return 1;
}

/* The file's time of change in UTC, as ISO 8601 has it. */
static void dateOf(const char* path, char date[32]) {
  struct stat file;
  struct tm time;
  date[0] = 0;
  if (stat(path, &file) == 0 && gmtime_r(&file.st_mtime, &time)) strftime(date, 32, "%Y-%m-%dT%H:%M:%SZ", &time);
}

/* The postview and the gallery's XMP, for the crop as the file has it. A segment that cannot be made is left out. */
static void makeSegments(Run* run, const kavrin_ImageDataEx* view, SegmentList* list) {
  RectInt32 crop = {-view->width / 2, -view->height / 2, view->width / 2, view->height / 2};
  char first[32], last[32];
  dateOf(run->frames[0], first);
  dateOf(run->frames[run->used - 1], last);
  int32_t size = POSTVIEW_BYTES;
  if (check(kavrin_WideShot_getPostviewData(&run->shot, list->postview, &size, &crop),
            "Leaving out the postview segment, which cannot be made", NULL)) {
    list->entry[list->count] = list->postview;
    list->size[list->count++] = (uint32_t)size;
  }
  size = GALLERY_BYTES;
  if (check(kavrin_WideShot_getGalleryData(&run->shot, list->gallery, &size, &crop, first, last),
            "Leaving out the gallery's XMP, which cannot be made", NULL)) {
    list->entry[list->count] = list->gallery;
    list->size[list->count++] = (uint32_t)size;
  }
}

/* Sets the encode up with its metadata and runs it. The file is whole only once stop has succeeded. */
static LibraryStatus encode(Run* run, kavrin_StillCodec* codec, const kavrin_ImageDataEx* view, const char* path,
                            int segmentCount) {
  static const kavrin_StillCodecEncodeParam QUALITY = {16, 16, 3, 242};
  static const uint16_t UPRIGHT_ORIENTATION = UPRIGHT;
  LibraryStatus status;
  if (KAVRIN_FAILED(status = kavrin_StillCodec_setImageFormat(codec, FORMAT)) ||
      KAVRIN_FAILED(status = kavrin_StillCodec_setFunction(codec, KAVRIN_FUNCTION_ENCODE_EXIF)) ||
      KAVRIN_FAILED(status = kavrin_StillCodec_setEncodeParam(codec, &QUALITY)))
    return status;
  /* The reader's tags last until it stops, and the setters copy them. */
  const uint32_t size[2] = {(uint32_t)view->width, (uint32_t)view->height};
  int copied = !KAVRIN_FAILED(startDecode(&run->decoder, KAVRIN_FUNCTION_DECODE_EXIF, run->frames[0])) &&
               copyExif(&run->decoder.handle, codec, size);
  kavrin_StillCodec_stop(&run->decoder.handle);
  if (!copied) printf("Some EXIF tags of %s cannot be copied.\n", run->frames[0]);
  if (KAVRIN_FAILED(status = kavrin_StillCodec_setDcfThumbnail(codec)) ||
      KAVRIN_FAILED(status = kavrin_StillCodec_setInputImageEx(codec, view)) ||
      KAVRIN_FAILED(status = kavrin_StillCodec_setOutputFile(codec, path, (int)strlen(path))) ||
      (segmentCount > 0 && KAVRIN_FAILED(status = kavrin_StillCodec_setAppSegment(codec, segmentCount))) ||
      KAVRIN_FAILED(status = kavrin_StillCodec_setExifTagUint16(codec, KAVRIN_IFD_0TH, TAG_ORIENTATION,
                                                                &UPRIGHT_ORIENTATION, 1)) ||
      KAVRIN_FAILED(status = kavrin_StillCodec_start(codec)))
    return status;
  return kavrin_StillCodec_process(codec);
}

/* Encodes the crop with the library's own save, which replaces the output only once every byte is on the device. */
static int save(Run* run, const kavrin_ImageDataEx* view) {
  SegmentList* segments = calloc(1, sizeof *segments);
  if (!segments) return fail("Out of memory.", NULL);
  makeSegments(run, view, segments);
  kavrin_StillCodecCallback callbacks = kavrin_StillCodec_defaultCallback;
  callbacks.user = segments;
  callbacks.getAppSegmentData = segmentData;
  Codec encoder;
  LibraryStatus status = openCodec(&encoder, view->width, view->height, KAVRIN_FUNCTION_ENCODE_EXIF, &callbacks);
  if (!KAVRIN_FAILED(status)) {
    status = stopJob(&encoder, encode(run, &encoder.handle, view, run->output, segments->count));
    LibraryStatus closed = closeCodec(&encoder);
    status = KAVRIN_FAILED(status) ? status : closed;
  }
  free(segments);
  return check(status, "Cannot write", run->output);
}

/* Finds out before the sweep whether the panorama can be saved, and touches no file. */
static int isWritable(const char* output) {
  char* folder = strdup(output);
  if (!folder) return fail("Out of memory.", NULL);
  struct stat file;
  int writable = stat(output, &file) == 0 ? access(output, W_OK) == 0
                                          : errno == ENOENT && access(dirname(folder), W_OK | X_OK) == 0;
  if (!writable) fprintf(stderr, "Cannot write %s: %s.\n", output, strerror(errno));
  free(folder);
  return writable;
}

static int parseAngle(const char* text, double* angle) {
  char* end;
  errno = 0;
  *angle = strtod(text, &end);
  if (end == text || *end) {
    fprintf(stderr, "%s is no angle of view: the arguments are FOLDER OUTPUT.jpg [DEGREES], in that order.\n", text);
    return 0;
  }
  if (errno || !(*angle >= NARROWEST_VIEW && *angle <= WIDEST_VIEW)) {
    fprintf(stderr, "No camera has an angle of view of %s: it is %.0f to %.0f degrees along the diagonal.\n", text,
            NARROWEST_VIEW, WIDEST_VIEW);
    return 0;
  }
  return 1;
}

/* A name with another extension would hide what the file is from whoever opens it. */
static int isJpegName(const char* path) {
  const char* name = strrchr(path, '/') ? strrchr(path, '/') + 1 : path;
  const char* dot = strrchr(name, '.');
  if (!dot || dot == name || strcasecmp(dot, ".jpg") == 0 || strcasecmp(dot, ".jpeg") == 0) return 1;
  fprintf(stderr, "The panorama is a JPEG, so it cannot be saved as %s: give it a name that ends in .jpg.\n", path);
  return 0;
}

/* Everything that the run holds, in the order in which it can go. */
static int release(Run* run) {
  int ok = !run->shot || check(kavrin_WideShot_finalize(&run->shot), "Cannot finalize the capture", NULL);
  free(run->buffer);
  free(run->param.preview_image.plane[0]);
  free(run->param.dst_image.plane[0]);
  ok &= check(closeCodec(&run->decoder), "Cannot finalize the decoder", NULL);
  for (int i = 0; run->frames && i < run->count; i++) free(run->frames[i]);
  free(run->frames);
  return ok;
}

/* Sets the capture up, runs it, and saves the panorama. */
static int run(Run* run) {
  struct timespec start, now;
  clock_gettime(CLOCK_MONOTONIC, &start);
  if (!isWritable(run->output) ||
      !check(openCodec(&run->decoder, WIDEST_JPEG, WIDEST_JPEG, KAVRIN_FUNCTION_DECODE | KAVRIN_FUNCTION_DECODE_EXIF,
                       NULL),
             "Cannot set up the decoder", NULL) ||
      !findFrames(run) || !begin(run))
    return 0;

  uint32_t size = kavrin_WideShot_getBufferSize(&run->param);
  run->buffer = size <= INT32_MAX ? malloc(size) : NULL;
  if (!run->buffer) return fail("Out of memory.", NULL);
  if (!check(kavrin_WideShot_initialize(&run->shot, run->buffer, (int32_t)size, &run->param),
             "Cannot set up the capture", NULL) ||
      !check(kavrin_WideShot_start(&run->shot), "Cannot start the capture", NULL) || !sweep(run))
    return 0;

  RectInt32 clip;
  kavrin_ImageDataEx view;
  if (!check(kavrin_WideShot_end(&run->shot), "Cannot join the stills", NULL) ||
      !check(kavrin_WideShot_getClippingRect(&run->shot, &clip), "Cannot crop the panorama", NULL))
    return 0;
  if (!cropView(&run->param.dst_image, clip, &view)) return fail("Nothing of the panorama is without a gap.", NULL);
  if (!save(run, &view)) return 0;

  struct stat file;
  clock_gettime(CLOCK_MONOTONIC, &now);
  char lost[96] = "";
  if (run->lostAt)
    snprintf(lost, sizeof lost, " from frames 1 to %d of %d, where tracking failed", run->used, run->count);
  printf("Saved %s%s: %d x %d pixels from %d stills, %lld KB, in %.1f s\n", run->output, lost, view.width, view.height,
         run->stills, stat(run->output, &file) == 0 ? (long long)file.st_size / 1000 : 0LL,
         (double)(now.tv_sec - start.tv_sec) + (now.tv_nsec - start.tv_nsec) / 1e9);
  return 1;
}

int main(int argumentCount, char** arguments) {
  Run state = {.angleOfView = 66};
  if (argumentCount < 3 || argumentCount > 4 || arguments[1][0] == '-') {
    fputs(
        "Usage: sweep FOLDER OUTPUT.jpg [DEGREES]\n"
        "Joins the JPEG frames in FOLDER into a panorama. DEGREES is the camera's angle of view along the\n"
        "diagonal, 5 to 135 (66).\n",
        stderr);
    return 1;
  }
  state.folder = arguments[1];
  state.output = arguments[2];
  if ((argumentCount == 4 && !parseAngle(arguments[3], &state.angleOfView)) || !isJpegName(state.output)) return 1;
  int ok = run(&state);
  ok &= release(&state);
  return ok ? 0 : 1;
}
