/*
 * The still-image codec: decodes a JPEG into the caller's image, or encodes an image as a baseline JPEG with EXIF tags,
 * a thumbnail and APP segments.
 *
 * An instance lives in one work buffer of the caller's and runs one job at a time. The calls in brackets are optional.
 *
 *   Decode: getBufferSize, initialize, [setImageFormat, setDecodeParam], setFunction, setInputFile or setInputData,
 *           start, [getImageSize, getFitSize, setTargetRect, EXIF and APP queries], setOutputImage, process, stop,
 *           finalize.
 *   Encode: getBufferSize, initialize, setImageFormat, [setEncodeParam], setFunction, setInputImage, setOutputFile or
 *           setOutputData, [EXIF, thumbnail and APP requests], start, process, getOutputSize, [getOutputData], stop,
 *           finalize.
 *
 * After stop the instance is ready for another job. An instance belongs to one thread at a time; it has worker threads
 * of its own, which run only inside process. Instances share nothing.
 *
 * Every call that takes a handle gives KAVRIN_ERROR_ARGUMENT for a null pointer or an argument out of range, and then
 * KAVRIN_ERROR_STATE when it is out of order or does not suit the job's function, as every call is for the zeros that
 * a stale copy of a finalized handle points to. A refused call changes nothing.
 */
#ifndef KAVRIN_STILL_CODEC_H
#define KAVRIN_STILL_CODEC_H

#include "kavrin/types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct kavrin_StillCodec {
  struct StillCodecInstance* instance;
} kavrin_StillCodec;

typedef int32_t StillCodecFunction;
enum {
  KAVRIN_FUNCTION_DECODE = 1,
  KAVRIN_FUNCTION_DECODE_EXIF = 64,              /* Also reads the EXIF tags. */
  KAVRIN_FUNCTION_DECODE_HEADER = INT32_MIN + 1, /* Only the size: process is refused. */
  KAVRIN_FUNCTION_ENCODE = 2,
  KAVRIN_FUNCTION_ENCODE_EXIF = 128,               /* With EXIF tags, a thumbnail and a maker note. */
  KAVRIN_FUNCTION_ENCODE_THUMBNAIL = INT32_MIN + 2 /* The picture fitted into 160 x 120 on black. */
};

/* The EXIF directories. The 1st describes the thumbnail. */
typedef uint32_t StillCodecIfd;
enum { KAVRIN_IFD_0TH, KAVRIN_IFD_EXIF, KAVRIN_IFD_INTEROPERABILITY, KAVRIN_IFD_GPS, KAVRIN_IFD_1ST };

enum { KAVRIN_TIFF_LITTLE_ENDIAN, KAVRIN_TIFF_BIG_ENDIAN };

/*
 * How the codec reaches files and fetches segments. `user` is the first argument of every call.
 *
 * Callbacks run on the caller's thread, except that a decode from a file also reads from its worker threads, through
 * the one handle that start opened and one call at a time. An encode writes its file once from front to back, so it may
 * be a pipe. The results of create, open, read, write, seek and an output's close are looked at: a seek that gives
 * non-zero fails the read or write that needed it, and a close that gives non-zero fails the job. A caller's callbacks
 * are atomic only as far as they make themselves so: a job that fails closes its file as it stands.
 *
 * The default callbacks (a null table, or a copy of kavrin_StillCodec_defaultCallback) save to a path that is a regular
 * file, nothing yet, or a symbolic link to one of these atomically: the JPEG goes to a new file in the folder of the
 * file that the path leads to, which stop flushes to the device and renames over that file only when the whole job has
 * succeeded. Otherwise the file keeps what it had, and no other file is left. The link stays a link, however long the
 * names that it leads through. A folder moved during the save fails it. While it replaces a file, the new file has its
 * owner's rights alone (0600); before the rename it takes the old file's owner and group where the process may give
 * them (else the process's owner, with the group kept where it may be), its rights, and every extended attribute that
 * the process may read and set, the access list among them. A new file that replaces none has the rights that any new
 * file has (0666 less the umask). A second hard link of the old file keeps the old photograph.
 *
 * Stop returns 0 once the new file is in place under the path's name. It then flushes the folder, so that the name too
 * outlasts a loss of power; where the folder cannot be flushed (one that the process may not read, a file system that
 * flushes no folder) or its flush fails, the new file is flushed again, which journalling file systems commit with the
 * rename, and stop still returns 0, since a failure would say that the path keeps what it had, which it no longer
 * does. Only a loss of power before the device has the name may then bring the old photograph back.
 *
 * A save that is killed leaves at most a hidden file named .NAME.kavrin-N~ (N below 16; .kavrin-N~ where the file
 * system refuses the longer name, and NAME cut to 200 bytes on a character's boundary) beside the file, which the next
 * save of that path removes. Only such a name is ever removed, and only while no save holds it locked, no process holds
 * it open and it holds nothing or the start of a JPEG. At most 16 saves of one path run at a time: another fails.
 *
 * These lose the atomic guarantee:
 *   - a pipe or a device, written in place, which a failure may leave cut short;
 *   - a file that may be written but that its folder will not have replaced, such as another user's in a folder with
 *     the sticky bit, or a file mounted over the path: at stop, once the whole JPEG is on the device, the new file is
 *     renamed NAME.new (a save is refused, changing nothing, where that name is taken) and its bytes go over the file,
 *     first those past the file's end, so that a full disk leaves the file as it was; then NAME.new is removed. A
 *     failing device, or the end of the process, while the bytes go over it leaves the file torn and NAME.new whole,
 *     and stop returns non-zero;
 *   - a file in a folder that takes no new one (a folder that the process may not write): the JPEG is held in memory
 *     until stop, and then goes over the file in the same order, so a full disk leaves it as it was, but a failing
 *     device or the end of the process while the bytes go over it leaves it torn, with no copy beside it.
 * A reader of a file that is being written over may see it torn. That a full disk leaves it as it was holds where bytes
 * written over a file's own take no more room: not in the holes of a sparse file, nor on a file system that copies on
 * write.
 * A decode reads the file that start opened, whatever happens to its path meanwhile.
 */
typedef struct kavrin_StillCodecCallback {
  void* user;
  void* (*create)(void* user); /* A handle for one file. */
  int (*destroy)(void* user, void* handle);
  int (*open)(void* user, const char* path, const char* mode, void* handle); /* "rb" or "wb"; 0 when opened. */
  int (*close)(void* user, void* handle);
  uint32_t (*read)(void* user, void* buffer, uint32_t count, void* handle);        /* Fewer only at the end. */
  uint32_t (*write)(void* user, const void* buffer, uint32_t count, void* handle); /* Fewer is a failure. */
  int (*seek)(void* user, void* handle, uint32_t offset);                          /* From the start of the file. */
  uint32_t (*tell)(void* user, void* handle);                                      /* Not called. */
  void* reserved[3];
  /* Fills the maker note, which will lie at `offset` in the file. `*size` is the room, and then the length. */
  int (*makerNote)(void* user, uint32_t offset, void* buffer, uint32_t* size);
  /* Fills one whole APP segment, marker and length included. `*size` is as for makerNote. */
  int (*getAppSegmentData)(void* user, void* buffer, uint32_t* size, int index);
} kavrin_StillCodecCallback;

/* Unscaled and centred; scaled to fit with the aspect ratio kept; stretched to fill. */
enum { KAVRIN_FIT_NONE, KAVRIN_FIT_INSIDE, KAVRIN_FIT_STRETCH };

/* All are 0 at first. */
typedef struct kavrin_StillCodecDecodeParam {
  uint32_t fitMode;
  uint32_t rotation;      /* Quarter turns, 0 to 3. */
  uint32_t interpolation; /* For enlarging: 0 nearest, 1 bilinear. */
  uint32_t dither;        /* For RGB565 output: 0 (off) to 255. */
  uint32_t sharpness;     /* 0 to 255. */
  uint32_t contrast;      /* 0 to 255. */
} kavrin_StillCodecDecodeParam;

/* {8, 8, 3, 256} at first. */
typedef struct kavrin_StillCodecEncodeParam {
  uint32_t mcuWidth, mcuHeight; /* 8 or 16 each: 16 x 16 is 4:2:0, 16 x 8 is 4:2:2 and 8 x 8 is 4:4:4. */
  uint32_t components;          /* 3, or 1 for grey, which is always coded in 8 x 8. */
  uint32_t quality;             /* 1 to 256. 128 gives the base tables and 256 makes every divisor 1. */
} kavrin_StillCodecEncodeParam;

typedef struct kavrin_StillCodecTagInfo {
  uint16_t tag;
  uint32_t type; /* The TIFF field type, 1 to 12. */
  uint32_t count;
  uint32_t byteSize;
} kavrin_StillCodecTagInfo;

typedef struct kavrin_StillCodecAppSegmentInfo {
  uint32_t count[16]; /* Of APP0 to APP15. */
} kavrin_StillCodecAppSegmentInfo;

/* ---- Life cycle ---- */

/*
 * The bytes of work buffer for the functions whose values are ORed in `functionBits`, on an image of this size and
 * format; 0xFFFFFFFF for a format that the codec does not take. A decode's share depends on `width` alone, an encode's
 * on both sides. `unused1` and `unused2` are not read, and any value will do; they stay so that callers that pass six
 * arguments keep building.
 */
KAVRIN_API uint32_t kavrin_StillCodec_getBufferSize(const char* formatName, int width, int height, int unused1,
                                                    int unused2, uint32_t functionBits);
KAVRIN_API const char* kavrin_StillCodec_getVersion(void);
/*
 * The table that a null one stands for. Its file callbacks do not use `user`, so a caller may keep them and add its own
 * maker note or APP segments: copy the table, set user, makerNote or getAppSegmentData, and pass the copy to
 * initialize.
 */
KAVRIN_API extern const kavrin_StillCodecCallback kavrin_StillCodec_defaultCallback;
/* Copies a table but for its reserved slots. */
KAVRIN_API LibraryStatus kavrin_StillCodec_setCallback(kavrin_StillCodecCallback* dst,
                                                       const kavrin_StillCodecCallback* src);
/*
 * The buffer is the codec's until finalize. The table is copied; null selects the standard library's files.
 * KAVRIN_ERROR_SYSTEM when the buffer is null or too small for an instance.
 */
KAVRIN_API LibraryStatus kavrin_StillCodec_initialize(kavrin_StillCodec* codec, void* buffer, int size,
                                                      const kavrin_StillCodecCallback* callbacks);
/* Stops any job, joins the workers and clears the handle. KAVRIN_ERROR_SYSTEM when the buffer was found damaged. */
KAVRIN_API LibraryStatus kavrin_StillCodec_finalize(kavrin_StillCodec* codec);

/* ---- Setting a job up: before start ---- */

/* KAVRIN_ERROR_UNSUPPORTED for an unknown function. */
KAVRIN_API LibraryStatus kavrin_StillCodec_setFunction(kavrin_StillCodec* codec, StillCodecFunction function);
/*
 * The format of the images set from now on, "RGB888" at first: "RGB565", "RGB888", "BGR888", a four-byte order such as
 * "RGBA8888", a YUV 4:2:2 or 4:2:0 layout, "YUV444_YUV" or "UINT8". Others give KAVRIN_ERROR_UNSUPPORTED, "INT32" only
 * once a job uses it.
 */
KAVRIN_API LibraryStatus kavrin_StillCodec_setImageFormat(kavrin_StillCodec* codec, const char* formatName);
/* At any time. A name that does not fit is cut to `size` bytes and has no terminator. */
KAVRIN_API LibraryStatus kavrin_StillCodec_getImageFormat(kavrin_StillCodec* codec, char* out, int size);

/* What an encode reads. The pixels stay the caller's and must last until stop. */
KAVRIN_API LibraryStatus kavrin_StillCodec_setInputImage(kavrin_StillCodec* codec, const kavrin_ImageData* image);
KAVRIN_API LibraryStatus kavrin_StillCodec_setInputImageEx(kavrin_StillCodec* codec, const kavrin_ImageDataEx* image);
/* What a decode reads. The path is copied; one of more than 511 bytes gives KAVRIN_ERROR_GENERAL. */
KAVRIN_API LibraryStatus kavrin_StillCodec_setInputFile(kavrin_StillCodec* codec, const char* path, int length);
/* The bytes stay the caller's and must last until stop. */
KAVRIN_API LibraryStatus kavrin_StillCodec_setInputData(kavrin_StillCodec* codec, const uint8_t* data, uint32_t size);

/* ---- Setting a job up: before process ---- */

/*
 * What a decode writes. The pixels stay the caller's. The planes of a 4:2:2 or 4:2:0 image, of an input too, hold an
 * odd width rounded up to even, and those of 4:2:0 an odd height as well. A shorter pitch is refused.
 */
KAVRIN_API LibraryStatus kavrin_StillCodec_setOutputImage(kavrin_StillCodec* codec, const kavrin_ImageData* image);
KAVRIN_API LibraryStatus kavrin_StillCodec_setOutputImageEx(kavrin_StillCodec* codec, const kavrin_ImageDataEx* image);
/* What an encode writes. The path is as for setInputFile. */
KAVRIN_API LibraryStatus kavrin_StillCodec_setOutputFile(kavrin_StillCodec* codec, const char* path, int length);
/*
 * The block must be larger than the JPEG. With null `data` the codec keeps the JPEG for getOutputData, in a block as
 * large as the raw image and at least 2,048 bytes; KAVRIN_FUNCTION_ENCODE_THUMBNAIL does not take that.
 */
KAVRIN_API LibraryStatus kavrin_StillCodec_setOutputData(kavrin_StillCodec* codec, uint8_t* data, uint32_t capacity);
/*
 * The region of the JPEG that a decode fits and centres; null for all of it. A region wider or taller than the JPEG,
 * one whose right or bottom is not above 0 and, for a fit mode that scales, an empty one also stand for all of it.
 */
KAVRIN_API LibraryStatus kavrin_StillCodec_setTargetRect(kavrin_StillCodec* codec, const RectInt32* rect);

/*
 * The parameters last from job to job and may be read at any time. A field out of range keeps its old value, except
 * that the quality is clamped. An encode uses the values that start saw.
 */
KAVRIN_API LibraryStatus kavrin_StillCodec_setDecodeParam(kavrin_StillCodec* codec,
                                                          const kavrin_StillCodecDecodeParam* param);
KAVRIN_API LibraryStatus kavrin_StillCodec_getDecodeParam(kavrin_StillCodec* codec, kavrin_StillCodecDecodeParam* out);
KAVRIN_API LibraryStatus kavrin_StillCodec_setEncodeParam(kavrin_StillCodec* codec,
                                                          const kavrin_StillCodecEncodeParam* param);
KAVRIN_API LibraryStatus kavrin_StillCodec_getEncodeParam(kavrin_StillCodec* codec, kavrin_StillCodecEncodeParam* out);

/* ---- Running it ---- */

/*
 * Opens the file and, for a decode, reads the headers. KAVRIN_ERROR_DATA for a file that cannot be opened or is not a
 * JPEG that the codec reads, KAVRIN_ERROR_ARGUMENT for an image with a side above 65,535 or for EXIF tags that leave
 * no room for those that every JPEG's must have, KAVRIN_ERROR_UNSUPPORTED for its format, KAVRIN_ERROR_MEMORY. A start
 * that failed in one of these ways still needs stop or finalize.
 */
KAVRIN_API LibraryStatus kavrin_StillCodec_start(kavrin_StillCodec* codec);
/*
 * Runs the job to its end. KAVRIN_ERROR_DATA when the output is full, the thumbnail cannot be made to fit, or the
 * input file is cut short while the job reads it,
 * KAVRIN_ERROR_ARGUMENT for an empty input image, KAVRIN_ERROR_UNSUPPORTED, KAVRIN_ERROR_MEMORY. Damage inside a JPEG's
 * entropy-coded data is no failure: the picture is grey from there on.
 */
KAVRIN_API LibraryStatus kavrin_StillCodec_process(kavrin_StillCodec* codec);
/*
 * Closes the file and forgets the function, input, output, target rectangle and tags. KAVRIN_ERROR_DATA when the JPEG
 * could not all be written or its file not closed: a file is complete only once this has succeeded.
 */
KAVRIN_API LibraryStatus kavrin_StillCodec_stop(kavrin_StillCodec* codec);
/* 4096 when the last start met a number of components that the decoder does not take, else 0. */
KAVRIN_API LibraryStatus kavrin_StillCodec_getErrorStatus(kavrin_StillCodec* codec, uint32_t* detail);

/* ---- Sizes and results ---- */

/* Of the JPEG, between the start and the stop of a decode. */
KAVRIN_API LibraryStatus kavrin_StillCodec_getImageSize(kavrin_StillCodec* codec, uint32_t* width, uint32_t* height);
/*
 * At the same time: the rectangle of a box of width x height that process writes, with the fit mode, rotation, target
 * and format now set, as its size and the offset of its corner. That is the picture where it lands, cut to the box,
 * and all zeros when none of it lands there. The picture's position is rounded down to even pixels, so the region may
 * land a pixel left of or above the box's centre, as one with an odd left or top and an even size does. Besides that:
 * formats whose pixels share their chroma are written a pair at a time, so an odd side or corner grows by one; in a
 * turned box of an odd side, the picture lies a pixel further along, as if the side were even; and an upright decode
 * that needs no resampling (fit mode 0, or a fit at 1/2, 1/4 or 1/8, mostly inside the box) writes the rest of the
 * JPEG's edge blocks too.
 */
KAVRIN_API LibraryStatus kavrin_StillCodec_getFitSize(kavrin_StillCodec* codec, int width, int height,
                                                      uint32_t* outWidth, uint32_t* outHeight, uint32_t* offsetX,
                                                      uint32_t* offsetY);
/*
 * The share, of 32768, of a picture's MCUs that fall inside `clip` at these Q15 scales and offsets and a turn of 0, 90,
 * 180 or 270 degrees. A decode goes by it to choose how to draw; `decoder` is the codec's own record.
 */
struct kvr_sqc_JpegDec;
KAVRIN_API LibraryStatus kavrin_StillCodec_calcDecodeAreaRatio(int outWidth, int outHeight,
                                                               const struct kvr_sqc_JpegDec* decoder, int scaleX,
                                                               int scaleY, int offsetX, int offsetY, int angle,
                                                               const RectInt32* clip, uint32_t* ratio);
/* An estimate, from a sample of the input image, of the bytes that the encode now set up will write. */
KAVRIN_API LibraryStatus kavrin_StillCodec_getExpectedOutputSize(kavrin_StillCodec* codec, uint32_t* size);
/* The JPEG's length, after the process of an encode. */
KAVRIN_API LibraryStatus kavrin_StillCodec_getOutputSize(kavrin_StillCodec* codec, uint32_t* size);
/*
 * Moves a JPEG that the codec kept into `dst`, which holds getOutputSize bytes. Otherwise it copies nothing. As for
 * getOutputSize, the encode's process must have run: before, KAVRIN_ERROR_STATE leaves the kept block to process.
 */
KAVRIN_API LibraryStatus kavrin_StillCodec_getOutputData(kavrin_StillCodec* codec, uint8_t* dst);

/* ---- Writing metadata: KAVRIN_FUNCTION_ENCODE_EXIF, before start ---- */

/* Big-endian unless set. */
KAVRIN_API LibraryStatus kavrin_StillCodec_setTiffEndian(kavrin_StillCodec* codec, uint32_t order);
/* Asks for a 160 x 120 thumbnail with the picture centred on black. */
KAVRIN_API LibraryStatus kavrin_StillCodec_setDcfThumbnail(kavrin_StillCodec* codec);
/* Asks for a thumbnail without borders that fits a box of at least 4 x 4 and at most 76,800 pixels. */
KAVRIN_API LibraryStatus kavrin_StillCodec_setExifThumbnail(kavrin_StillCodec* codec, int width, int height);
/* Has start call the makerNote callback, with the offset at which the note will lie in the file. */
KAVRIN_API LibraryStatus kavrin_StillCodec_setExifMakernote(kavrin_StillCodec* codec);
/*
 * Has process fetch segments 0 to count - 1 from getAppSegmentData. KAVRIN_FUNCTION_ENCODE takes this too. A call that
 * fails, or gives anything but nothing or one whole APPn segment, fails process with KAVRIN_ERROR_DATA.
 */
KAVRIN_API LibraryStatus kavrin_StillCodec_setAppSegment(kavrin_StillCodec* codec, int count);

/*
 * Each appends a tag with a copy of `count` values in host order. A rational is two integers, and a text that does not
 * end with a zero is given one. KAVRIN_ERROR_ARGUMENT when the directory has 64 entries, when the tags would outgrow
 * the 65,535 bytes of their segment, and for the tags that the codec writes itself: 34665, 34853, 37500, 40965 and,
 * except as doubles, 513 and 514. The file has each directory's tags in ascending order, and the resolution, its unit
 * and the chroma's siting (and the thumbnail's compression and resolution) that a JPEG's EXIF must have, at 72 dots
 * per inch, when they are not set. The numbers inside Print Image Matching (50341) and the UCS-2 text of a UNICODE
 * UserComment (37510) are in host order too, here and in the getters.
 */
KAVRIN_API LibraryStatus kavrin_StillCodec_setExifTagUint8(kavrin_StillCodec* codec, StillCodecIfd ifd, uint32_t tag,
                                                           const uint8_t* values, uint32_t count);
KAVRIN_API LibraryStatus kavrin_StillCodec_setExifTagAscii(kavrin_StillCodec* codec, StillCodecIfd ifd, uint32_t tag,
                                                           const char* values, uint32_t count);
KAVRIN_API LibraryStatus kavrin_StillCodec_setExifTagUint16(kavrin_StillCodec* codec, StillCodecIfd ifd, uint32_t tag,
                                                            const uint16_t* values, uint32_t count);
KAVRIN_API LibraryStatus kavrin_StillCodec_setExifTagUint32(kavrin_StillCodec* codec, StillCodecIfd ifd, uint32_t tag,
                                                            const uint32_t* values, uint32_t count);
KAVRIN_API LibraryStatus kavrin_StillCodec_setExifTagUrational(kavrin_StillCodec* codec, StillCodecIfd ifd,
                                                               uint32_t tag, const uint32_t* values, uint32_t count);
KAVRIN_API LibraryStatus kavrin_StillCodec_setExifTagInt8(kavrin_StillCodec* codec, StillCodecIfd ifd, uint32_t tag,
                                                          const int8_t* values, uint32_t count);
KAVRIN_API LibraryStatus kavrin_StillCodec_setExifTagUndefined(kavrin_StillCodec* codec, StillCodecIfd ifd,
                                                               uint32_t tag, const uint8_t* values, uint32_t count);
KAVRIN_API LibraryStatus kavrin_StillCodec_setExifTagInt16(kavrin_StillCodec* codec, StillCodecIfd ifd, uint32_t tag,
                                                           const int16_t* values, uint32_t count);
KAVRIN_API LibraryStatus kavrin_StillCodec_setExifTagInt32(kavrin_StillCodec* codec, StillCodecIfd ifd, uint32_t tag,
                                                           const int32_t* values, uint32_t count);
KAVRIN_API LibraryStatus kavrin_StillCodec_setExifTagRational(kavrin_StillCodec* codec, StillCodecIfd ifd, uint32_t tag,
                                                              const int32_t* values, uint32_t count);
KAVRIN_API LibraryStatus kavrin_StillCodec_setExifTagFloat(kavrin_StillCodec* codec, StillCodecIfd ifd, uint32_t tag,
                                                           const float* values, uint32_t count);
KAVRIN_API LibraryStatus kavrin_StillCodec_setExifTagDouble(kavrin_StillCodec* codec, StillCodecIfd ifd, uint32_t tag,
                                                            const double* values, uint32_t count);

/* ---- Reading metadata: KAVRIN_FUNCTION_DECODE_EXIF, between a start that succeeded and stop ---- */

KAVRIN_API LibraryStatus kavrin_StillCodec_getTiffEndian(kavrin_StillCodec* codec, uint32_t* order);
/*
 * Broken EXIF never fails a decode: a directory holds the tags that could be read, without the pointers to other ones,
 * and a text without its terminating zero is given one.
 */
KAVRIN_API LibraryStatus kavrin_StillCodec_getExifTagCount(kavrin_StillCodec* codec, StillCodecIfd ifd,
                                                           uint32_t* count);
/* Describes the first `max` tags in file order. */
KAVRIN_API LibraryStatus kavrin_StillCodec_getExifTagsInfo(kavrin_StillCodec* codec, StillCodecIfd ifd,
                                                           kavrin_StillCodecTagInfo* out, int max);

/*
 * Each points `*values` at a tag's values in host order, which are the codec's and last until stop. `count` may be
 * null. KAVRIN_ERROR_NOT_FOUND when there is no such tag, KAVRIN_ERROR_ARGUMENT when it has another type.
 * getExifTagInt16 also refuses the six tags that the codec writes itself.
 */
KAVRIN_API LibraryStatus kavrin_StillCodec_getExifTagUint8(kavrin_StillCodec* codec, StillCodecIfd ifd, uint32_t tag,
                                                           const void** values, uint32_t* count);
KAVRIN_API LibraryStatus kavrin_StillCodec_getExifTagAscii(kavrin_StillCodec* codec, StillCodecIfd ifd, uint32_t tag,
                                                           const void** values, uint32_t* count);
KAVRIN_API LibraryStatus kavrin_StillCodec_getExifTagUint16(kavrin_StillCodec* codec, StillCodecIfd ifd, uint32_t tag,
                                                            const void** values, uint32_t* count);
KAVRIN_API LibraryStatus kavrin_StillCodec_getExifTagUint32(kavrin_StillCodec* codec, StillCodecIfd ifd, uint32_t tag,
                                                            const void** values, uint32_t* count);
KAVRIN_API LibraryStatus kavrin_StillCodec_getExifTagUrational(kavrin_StillCodec* codec, StillCodecIfd ifd,
                                                               uint32_t tag, const void** values, uint32_t* count);
KAVRIN_API LibraryStatus kavrin_StillCodec_getExifTagInt8(kavrin_StillCodec* codec, StillCodecIfd ifd, uint32_t tag,
                                                          const void** values, uint32_t* count);
KAVRIN_API LibraryStatus kavrin_StillCodec_getExifTagUndefined(kavrin_StillCodec* codec, StillCodecIfd ifd,
                                                               uint32_t tag, const void** values, uint32_t* count);
KAVRIN_API LibraryStatus kavrin_StillCodec_getExifTagInt16(kavrin_StillCodec* codec, StillCodecIfd ifd, uint32_t tag,
                                                           const void** values, uint32_t* count);
KAVRIN_API LibraryStatus kavrin_StillCodec_getExifTagInt32(kavrin_StillCodec* codec, StillCodecIfd ifd, uint32_t tag,
                                                           const void** values, uint32_t* count);
KAVRIN_API LibraryStatus kavrin_StillCodec_getExifTagRational(kavrin_StillCodec* codec, StillCodecIfd ifd, uint32_t tag,
                                                              const void** values, uint32_t* count);
KAVRIN_API LibraryStatus kavrin_StillCodec_getExifTagFloat(kavrin_StillCodec* codec, StillCodecIfd ifd, uint32_t tag,
                                                           const void** values, uint32_t* count);
KAVRIN_API LibraryStatus kavrin_StillCodec_getExifTagDouble(kavrin_StillCodec* codec, StillCodecIfd ifd, uint32_t tag,
                                                            const void** values, uint32_t* count);

/* ---- Reading APP segments: between a start that succeeded and the process of a decode ---- */

/* Counts the first 128 segments before the frame header. */
KAVRIN_API LibraryStatus kavrin_StillCodec_getAppSegmentInfo(kavrin_StillCodec* codec,
                                                             kavrin_StillCodecAppSegmentInfo* out);
/*
 * Copies up to `*size` bytes of the APPn segment number `index`, from `offset` bytes after the start of its marker, and
 * sets `*size` to the bytes copied. KAVRIN_ERROR_STATE when there is no such segment.
 */
KAVRIN_API LibraryStatus kavrin_StillCodec_getAppSegmentPartial(kavrin_StillCodec* codec, uint32_t n, int index,
                                                                void* dst, uint32_t* size, uint16_t offset);

#ifdef __cplusplus
}
#endif

#endif
