/*
 * Turns handles into registry places through a table private to the process and guarded by one
 * mutex. Predefined roots are recognised by value and bypass the table; other handles work from
 * InsertKey until RemoveKey. Lookups hand out copies, so a caller's OpenKey outlives a close on
 * another thread.
 */
#include "os/registry_keys.h"

#include <cstdint>
#include <mutex>
#include <unordered_map>

namespace sim::os::reg {
namespace {

constexpr std::uintptr_t kPredefinedBase = 0x80000000u;
constexpr int kPredefinedRoots[kRootCount] = {kClassesRoot, kCurrentUser, kLocalMachine, kUsers};

struct Table {
  std::mutex lock;
  std::uintptr_t next = 0x00A00000;  // apart from kernel object handles
  std::unordered_map<std::uintptr_t, OpenKey> keys;
};

Table& T() {
  static Table* t = new Table;  // lives until the process ends
  return *t;
}

bool Predefined(HKEY key, int* root) {
  const auto value = reinterpret_cast<std::uintptr_t>(key);
  // The bounds keep the index inside kPredefinedRoots, whose order follows the handle values:
  // 0x80000002 gives index 2, kLocalMachine.
  if (value < kPredefinedBase || value >= kPredefinedBase + kRootCount) return false;
  *root = kPredefinedRoots[value - kPredefinedBase];
  return true;
}

}  // namespace

bool LookupKey(HKEY key, OpenKey* open) {
  int root = 0;
  if (Predefined(key, &root)) {
    *open = OpenKey{root, {}};
    return true;
  }
  Table& t = T();
  std::lock_guard<std::mutex> guard(t.lock);
  auto it = t.keys.find(reinterpret_cast<std::uintptr_t>(key));
  if (it == t.keys.end()) return false;
  *open = it->second;
  return true;
}

HKEY InsertKey(OpenKey open) {
  Table& t = T();
  std::lock_guard<std::mutex> guard(t.lock);
  const std::uintptr_t value = t.next;
  // Values only move forward, 0x00A00000 then 0x00A00004, so closing a handle does not free its
  // value for the next one.
  t.next += 4;
  t.keys.emplace(value, std::move(open));
  return reinterpret_cast<HKEY>(value);
}

bool RemoveKey(HKEY key) {
  int root = 0;
  if (Predefined(key, &root)) return true;
  Table& t = T();
  std::lock_guard<std::mutex> guard(t.lock);
  return t.keys.erase(reinterpret_cast<std::uintptr_t>(key)) == 1;
}

}  // namespace sim::os::reg
