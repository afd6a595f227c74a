#include "jpeg/stream/file_callbacks.h"

#include <cstdio>
#include <cstdlib>

namespace {

std::FILE*& fileIn(void* cell) { return *static_cast<std::FILE**>(cell); }

}  // namespace

void* kvr_sqc_IF_stdCreate(void*) { return std::calloc(1, sizeof(std::FILE*)); }

int kvr_sqc_IF_stdDestroy(void* user, void* cell) {
  kvr_sqc_IF_stdClose(user, cell);
  std::free(cell);
  return 0;
}

int kvr_sqc_IF_stdOpen(void* user, const char* path, const char* mode, void* cell) {
  kvr_sqc_IF_stdClose(user, cell);
  fileIn(cell) = std::fopen(path, mode);
  if (!fileIn(cell)) return 1;
  // The streams have buffers of their own, and a second one would hide a full disk until the file is closed.
  std::setvbuf(fileIn(cell), nullptr, _IONBF, 0);
  return 0;
}

int kvr_sqc_IF_stdClose(void*, void* cell) {
  if (fileIn(cell)) std::fclose(fileIn(cell));
  fileIn(cell) = nullptr;
  return 0;
}

uint32_t kvr_sqc_IF_stdRead(void*, void* buffer, uint32_t count, void* cell) {
  return std::fread(buffer, 1, count, fileIn(cell));
}

uint32_t kvr_sqc_IF_stdWrite(void*, const void* buffer, uint32_t count, void* cell) {
  return std::fwrite(buffer, 1, count, fileIn(cell));
}

int kvr_sqc_IF_stdSeek(void*, void* cell, uint32_t offset) { return std::fseek(fileIn(cell), offset, SEEK_SET); }

uint32_t kvr_sqc_IF_stdTell(void*, void* cell) { return std::ftell(fileIn(cell)); }
