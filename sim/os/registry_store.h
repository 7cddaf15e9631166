// Where a board keeps its registry: the file registry.dat in the board
// directory, read and written under a lock shared by every process of the
// board (registry.lock beside it). Each process keeps the tree it read and
// reads it again only when a process has changed it since (a count of
// changes in the board's shared memory says so), so a change by one process
// is seen by the next call of any other.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>

#include "os/registry_tree.h"

namespace sim::os::reg {

constexpr LONG kErrorRegistryCorrupt = 1015;
constexpr LONG kErrorRegistryIoFailed = 1016;

// What a call does to the registry: only reads it, or may change it.
enum class Access { kRead, kChange };

// What WithRegistry runs: a reference to the caller's callable, valid for
// the call, made from the lambda a caller passes (the registry's reads are
// frequent; this allocates nothing).
class RegistryBody {
 public:
  template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, RegistryBody>>>
  RegistryBody(F&& body)
      : object_(const_cast<void*>(static_cast<const void*>(&body))),
        call_([](void* object, Tree& tree, bool* changed) -> LONG {
          return (*static_cast<std::remove_reference_t<F>*>(object))(tree, changed);
        }) {}
  LONG operator()(Tree& tree, bool* changed) const { return call_(object_, tree, changed); }

 private:
  void* object_;
  LONG (*call_)(void* object, Tree& tree, bool* changed);
};

// Runs body on the board's registry as one step of the board's processes.
// When body may change it, it runs under the board-wide exclusive lock, and
// when it sets *changed and succeeds the tree is written back before the
// lock is released; a failed write leaves the registry as it was and reports
// kErrorRegistryIoFailed. A reader runs on this process's copy when no
// process has changed the registry since it was read. A registry file that
// cannot be read is reported as kErrorRegistryCorrupt and is never
// overwritten.
LONG WithRegistry(RegistryBody body, Access access = Access::kChange);

// Makes what has been written durable on the board's storage.
LONG FlushRegistry();

// The registry of the board in dir as a process read it before attaching
// (checking it), with the file's identity when read (inode, size and change
// time): the first read takes it as its copy while the file is still that
// one, rather than reading and parsing it again. lock_fd, when not -1, is
// the board's registry.lock as the check opened it, handed over: this
// process's copy locks through it instead of opening the file again.
void OfferRegistry(const std::string& dir, Tree&& tree, unsigned long inode, long size,
                   std::int64_t mtime_ns, int lock_fd);

}  // namespace sim::os::reg
