/*
 * Keeps the switches in a sorted vector built on first use, so static initialisers in other files
 * may register in any order before the lookups read it.
 */
#include "board/faults.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "board/board.h"

namespace sim::board {
namespace {

std::vector<FaultSwitch>& Table() {
  static std::vector<FaultSwitch>* table = new std::vector<FaultSwitch>;
  return *table;
}

}  // namespace

bool RegisterFault(const FaultSwitch& fault) {
  std::vector<FaultSwitch>& t = Table();
  // upper_bound puts equal bits after those already there. The insert may move the storage, so
  // spans and pointers handed out earlier can become invalid.
  t.insert(std::upper_bound(
               t.begin(), t.end(), fault,
               [](const FaultSwitch& a, const FaultSwitch& b) { return a.fault < b.fault; }),
           fault);
  return true;
}

std::span<const FaultSwitch> FaultSwitches() {
  return Table();
}

const FaultSwitch* FindFault(const char* name) {
  for (const FaultSwitch& f : Table()) {
    if (std::strcmp(f.name, name) == 0) return &f;
  }
  return nullptr;
}

KESTRA_BOARD_FAULT("bridge-absent", kFaultBridgeAbsent, "\"OEM1:\" cannot be opened");
KESTRA_BOARD_FAULT("disk-write-refused", kFaultDiskWriteRefused,
                   "a write to a file of the board's file system fails");

}  // namespace sim::board
