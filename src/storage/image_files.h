// The files the firmware regions are copied from and to.
#pragma once

#include "platform/ce_types.h"

namespace kestra {

// A file opened for reading with its size; the size is known only for files
// below 4 GiB.
struct SourceFile {
  HANDLE handle;
  DWORD size;
};
// False when the file does not open or its size cannot be had.
bool OpenSource(LPCWSTR path, DWORD share, SourceFile* file);
// Reads exactly bytes from the file.
bool ReadExactly(HANDLE file, void* buffer, DWORD bytes);
// Creates path as a new file holding bytes; a file that could not be written
// whole is removed again. 1 on success.
DWORD WriteNewFile(LPCWSTR path, const void* buffer, DWORD bytes);

// Zeroed memory for a transfer, starting on a 64-byte cache line, and its
// release. The disk and the file system copy into it line by line: into a
// buffer that starts mid-line every line they store is split over two,
// and a large transfer takes half as long again.
BYTE* AllocateBuffer(DWORD bytes);
void FreeBuffer(BYTE* buffer);

}  // namespace kestra
