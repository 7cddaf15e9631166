// Get_Frequency and Set_Frequency: read and change any node of the process's
// clock tree, named by a ClockId: 0 for the CPU clock ("ARM"), or 0x8001 in
// the high half and the node index in the low half.
#include "clocks/clock_tree.h"
#include "exports/export.h"

namespace kestra {
namespace {

constexpr DWORD kClockIdTag = 0x8001;
constexpr LONG kNoSuchClock = -1;

// The node index a ClockId names; false when it names none.
bool IndexOf(DWORD id, DWORD* index) {
  if (id == 0) {
    *index = clocks::kCpuClockIndex;
    return true;
  }
  if (id >> 16 != kClockIdTag) return false;
  *index = id & 0xFFFF;
  return *index < clocks::kClockCount;
}

// The node to work on, or null when the tree is unusable (not created, or
// its clock-controller block not mapped): such a tree reports 0 for every
// clock and changes nothing.
ClockNode* UsableNode(DWORD index) {
  ClockTree* tree = TheClockTree;
  if (tree == nullptr || tree->Base() == nullptr) return nullptr;
  return tree->NodeAt(index);
}

}  // namespace
}  // namespace kestra

KESTRA_API LONG WINAPI Get_Frequency(DWORD id) {
  DWORD index = 0;
  if (!kestra::IndexOf(id, &index)) return kestra::kNoSuchClock;
  kestra::ClockNode* node = kestra::UsableNode(index);
  return node == nullptr ? 0 : static_cast<LONG>(node->GetRate());
}

KESTRA_API LONG WINAPI Set_Frequency(DWORD id, DWORD value) {
  DWORD index = 0;
  if (!kestra::IndexOf(id, &index)) return kestra::kNoSuchClock;
  kestra::ClockNode* node = kestra::UsableNode(index);
  return node == nullptr ? 0 : static_cast<LONG>(node->SetRate(value));
}
