// kvr_sqc_IF_StillCodec_STD_CALLBACK: the callbacks of a caller who gives none, on the standard library's files. A
// handle is a StdFile (std_files.cpp): the FILE, and what a save needs to put a new file in the place of another.
//
// A file opened "wb" at a path that is a regular file, nothing yet, or a symbolic link to one of these is written as a
// new file in the folder of the file that the path leads to: an unnamed one where the file system has them, else one
// under a hidden name (.NAME.kavrin-N~, or .kavrin-N~ where the file system refuses the longer) that the next open of
// the path removes if the save that made it is gone. While it replaces a file it has the owner's rights alone; close
// flushes it to the device, gives it the replaced file's owner, group, rights and extended attributes, and renames it
// over that file. Where any byte, the flush or the close failed, or the folder has moved, close drops the new file
// instead, leaves the path as it was and returns non-zero. Where the folder refuses the rename, close writes the bytes
// over the file, keeping the new file as NAME.new until they are all there. Where the folder takes no new file, the
// bytes are held in memory and written over the file at close. Anything else, such as a pipe or a device, is written
// in place.
#pragma once

#include "kavrin/still_codec.h"

void* kvr_sqc_IF_stdCreate(void* user);
// Discards a file that is still open.
int kvr_sqc_IF_stdDestroy(void* user, void* file);
int kvr_sqc_IF_stdOpen(void* user, const char* path, const char* mode, void* file);
// A descriptor of the caller's, written in place from where it stands, which close closes. A regular file is cut at
// the furthest byte written when it is closed. One opened for appending to a regular file that holds data would have
// the JPEG after that data: it is refused (non-zero) and stays the caller's.
int kvr_sqc_IF_stdOpenDescriptor(void* user, int descriptor, const char* mode, void* file);
// 0 when every byte reached the file and the file its path.
int kvr_sqc_IF_stdClose(void* user, void* file);
// Closes without renaming: the path keeps what it had. What went in place stays written.
int kvr_sqc_IF_stdDiscard(void* user, void* file);
// The size that a regular file had when it was opened for reading; 0 for any other.
uint64_t kvr_sqc_IF_stdSizeAtOpen(void* file);
uint32_t kvr_sqc_IF_stdRead(void* user, void* buffer, uint32_t count, void* file);
uint32_t kvr_sqc_IF_stdWrite(void* user, const void* buffer, uint32_t count, void* file);
int kvr_sqc_IF_stdSeek(void* user, void* file, uint32_t offset);
uint32_t kvr_sqc_IF_stdTell(void* user, void* file);

inline constexpr kavrin_StillCodecCallback kvr_sqc_IF_StillCodec_STD_CALLBACK = {
    .create = kvr_sqc_IF_stdCreate,
    .destroy = kvr_sqc_IF_stdDestroy,
    .open = kvr_sqc_IF_stdOpen,
    .close = kvr_sqc_IF_stdClose,
    .read = kvr_sqc_IF_stdRead,
    .write = kvr_sqc_IF_stdWrite,
    .seek = kvr_sqc_IF_stdSeek,
    .tell = kvr_sqc_IF_stdTell,
};
