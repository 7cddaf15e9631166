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

namespace {

constexpr DWORD kLine = 64;

}  // namespace

// The block from LocalAlloc is kept in the word in front of the buffer.
BYTE* AllocateBuffer(DWORD bytes) {
  constexpr DWORD kExtra = kLine + sizeof(HANDLE);
  if (bytes > ~DWORD{0} - kExtra) return nullptr;
  HANDLE block = LocalAlloc(LPTR, bytes + kExtra);
  if (block == nullptr) return nullptr;
  const UINT_PTR first = reinterpret_cast<UINT_PTR>(block) + sizeof(HANDLE);
  BYTE* buffer = reinterpret_cast<BYTE*>((first + kLine - 1) & ~UINT_PTR{kLine - 1});
  __builtin_memcpy(buffer - sizeof(HANDLE), &block, sizeof block);
  return buffer;
}

void FreeBuffer(BYTE* buffer) {
  if (buffer == nullptr) return;
  HANDLE block;
  __builtin_memcpy(&block, buffer - sizeof(HANDLE), sizeof block);
  LocalFree(block);
}

}  // namespace kestra
