/*
 * Maps the handle values of this process to shared kernel objects, and gives KernelObject its
 * default answers for calls a kind of object does not support. InsertHandle stores an object under
 * a new value, LookupHandle lends out a shared reference, and RemoveHandle drops the table's own.
 * One mutex guards the map and the counter.
 */
#include "os/handles.h"

#include <cstdint>
#include <mutex>
#include <unordered_map>

#include "platform/coredll.h"

namespace sim::os {
namespace {

struct Table {
  std::mutex lock;
  std::uintptr_t next = 0x100;
  std::unordered_map<std::uintptr_t, std::shared_ptr<KernelObject>> objects;
};

Table& T() {
  // Never deleted, so code running during process exit can still use handles.
  static Table* t = new Table;  // lives until the process ends
  return *t;
}

BOOL Unsupported() {
  SetLastError(ERROR_INVALID_HANDLE);
  return FALSE;
}

}  // namespace

DWORD KernelObject::Wait(DWORD) {
  SetLastError(ERROR_INVALID_HANDLE);
  return WAIT_FAILED;
}
BOOL KernelObject::IoControl(DWORD, LPVOID, DWORD, LPVOID, DWORD, LPDWORD) {
  return Unsupported();
}
BOOL KernelObject::Read(LPVOID, DWORD, LPDWORD) {
  return Unsupported();
}
BOOL KernelObject::Write(LPCVOID, DWORD, LPDWORD) {
  return Unsupported();
}
DWORD KernelObject::Size(LPDWORD) {
  // Called for the error it sets; its FALSE is not a size.
  Unsupported();
  return INVALID_FILE_SIZE;
}
DWORD KernelObject::Seek(LONG, PLONG, DWORD) {
  Unsupported();
  return 0xFFFFFFFF;
}

HANDLE InsertHandle(std::shared_ptr<KernelObject> object) {
  Table& t = T();
  std::lock_guard<std::mutex> guard(t.lock);
  const std::uintptr_t value = t.next;
  // Values run 0x100, 0x104 and so on. A removed one is not put back, so a stale handle fails the
  // lookup instead of reaching a newer object.
  t.next += 4;
  t.objects.emplace(value, std::move(object));
  return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<KernelObject> LookupHandle(HANDLE handle) {
  Table& t = T();
  std::lock_guard<std::mutex> guard(t.lock);
  auto it = t.objects.find(reinterpret_cast<std::uintptr_t>(handle));
  return it == t.objects.end() ? nullptr : it->second;
}

bool RemoveHandle(HANDLE handle) {
  // Declared before the guard, so it is destroyed after the unlock. A destructor may be slow, as
  // FileObject's is when it opens the board's table. If a call still holds a reference, the object
  // lives until that call ends.
  std::shared_ptr<KernelObject> object;  // released outside the table's lock
  Table& t = T();
  std::lock_guard<std::mutex> guard(t.lock);
  auto it = t.objects.find(reinterpret_cast<std::uintptr_t>(handle));
  if (it == t.objects.end()) return false;
  object = std::move(it->second);
  t.objects.erase(it);
  return true;
}

}  // namespace sim::os

extern "C" BOOL WINAPI CloseHandle(HANDLE handle) {
  if (!sim::os::RemoveHandle(handle)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}
