// The callbacks of a caller who gives none: the standard library's files. A handle is a cell that holds one FILE.
#pragma once

#include "kavrin/still_codec.h"

void* kvr_sqc_IF_stdCreate(void* user);
int kvr_sqc_IF_stdDestroy(void* user, void* cell);
int kvr_sqc_IF_stdOpen(void* user, const char* path, const char* mode, void* cell);
int kvr_sqc_IF_stdClose(void* user, void* cell);
uint32_t kvr_sqc_IF_stdRead(void* user, void* buffer, uint32_t count, void* cell);
uint32_t kvr_sqc_IF_stdWrite(void* user, const void* buffer, uint32_t count, void* cell);
int kvr_sqc_IF_stdSeek(void* user, void* cell, uint32_t offset);
uint32_t kvr_sqc_IF_stdTell(void* user, void* cell);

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
