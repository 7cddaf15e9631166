/*
 * Opens, reads and creates files for the flash regions and hands out the buffers their bytes pass
 * through. Failures come back as false, 0 or null, with no file handle left open. Once OpenSource
 * succeeds, the caller owns the handle and must close it.
 */
#include "storage/image_files.h"

#include "platform/coredll.h"

namespace kestra {

bool OpenSource(LPCWSTR path, DWORD share, SourceFile* file) {
  file->handle = CreateFileW(path, GENERIC_READ, share, nullptr, OPEN_EXISTING, 0, nullptr);
  file->size = 0;
  if (file->handle == INVALID_HANDLE_VALUE) return false;
  DWORD high = 0;
  // 0xFFFFFFFF can also be the low half of a real size, so the last error, cleared first, tells it
  // from a failure.
  SetLastError(ERROR_SUCCESS);
  const DWORD low = GetFileSize(file->handle, &high);
  if ((low == INVALID_FILE_SIZE && GetLastError() != ERROR_SUCCESS) || high != 0) {
    CloseHandle(file->handle);
    file->handle = INVALID_HANDLE_VALUE;
    return false;
  }
  file->size = low;
  return true;
}

bool ReadExactly(HANDLE file, void* buffer, DWORD bytes) {
  DWORD read = 0;
  return ReadFile(file, buffer, bytes, &read, nullptr) && read == bytes;
}

DWORD WriteNewFile(LPCWSTR path, const void* buffer, DWORD bytes) {
  // CREATE_NEW fails on an existing path, so the delete below only removes a file made here.
  HANDLE file = CreateFileW(path, GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, CREATE_NEW, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 0;
  DWORD written = 0;
  const bool whole = WriteFile(file, buffer, bytes, &written, nullptr) && written == bytes;
  CloseHandle(file);
  // A partial copy would pass for a saved region: it goes.
  if (!whole) DeleteFileW(path);
  return whole ? 1 : 0;
}

BYTE* AllocateBuffer(DWORD bytes) {
  return static_cast<BYTE*>(LocalAlloc(LPTR, bytes));
}

void FreeBuffer(BYTE* buffer) {
  if (buffer != nullptr) LocalFree(buffer);
}

}  // namespace kestra
