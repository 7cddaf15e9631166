/*
 * Turns the clock table into linked node objects. The constructor gives each table row a member
 * object of the row's class, Build then fills in names, registers, parents and field positions,
 * and rates are worked out later by the nodes themselves. CreateClockTree only constructs, so
 * Build must follow before the nodes report anything useful.
 */
#include "clocks/clock_tree.h"

#include <new>

#include "platform/coredll.h"
#include "platform/registers.h"

namespace kestra {

ClockTree* TheClockTree = nullptr;

namespace {

// Hands out the members of one class in table order.
template <class Node, std::size_t N>
Node* Next(Node (&members)[N], DWORD& used) {
  // No bounds check: each array must have as many members as the table has rows of its class.
  return &members[used++];
}

}  // namespace

ClockTree::ClockTree() {
  DWORD used[8] = {};
  for (DWORD i = 0; i < clocks::kClockCount; ++i) {
    // A reference, so the count advances across rows: the third divider row, wherever it stands in
    // the table, gets dividers_[2].
    DWORD& n = used[clocks::kClockTable[i].cls];
    switch (clocks::kClockTable[i].cls) {
      case clocks::kFixed:
        nodes_[i] = Next(fixed_, n);
        break;
      case clocks::kPll:
        nodes_[i] = Next(plls_, n);
        break;
      case clocks::kPfd:
        nodes_[i] = Next(pfds_, n);
        break;
      case clocks::kDivider:
        nodes_[i] = Next(dividers_, n);
        break;
      case clocks::kLdbDivider:
        nodes_[i] = Next(ldbDividers_, n);
        break;
      case clocks::kFixedDivider:
        nodes_[i] = Next(fixedDividers_, n);
        break;
      case clocks::kSelector:
        nodes_[i] = Next(selectors_, n);
        break;
      case clocks::kGate:
        nodes_[i] = Next(gates_, n);
        break;
    }
  }
}

ClockTree::~ClockTree() {
  // Storage reuse: each node becomes a plain ClockNode that answers 0.
  for (DWORD i = clocks::kClockCount; i-- > 0;) {
    // The new object also resets name to "Unknown" and reg to null. The pointers stay usable only
    // until the tree's memory is freed.
    nodes_[i] = ::new (static_cast<void*>(nodes_[i])) ClockNode();
  }
}

void ClockTree::Build(void* ccm_base) {
  ccmBase_ = ccm_base;
  for (DWORD i = 0; i < clocks::kClockCount; ++i) {
    const clocks::ClockRow& row = clocks::kClockTable[i];
    ClockNode* node = nodes_[i];
    node->name = row.name;
    if (row.offset != clocks::kNoRegister && ccm_base != nullptr) {
      node->reg = RegAt(ccm_base, row.offset);
    }
    // Parents are table indices, and a row may name a later one, since the constructor has already
    // filled nodes_. Index 0 is a real node, hence the separate kNoParent mark.
    ClockNode* parent = row.parents[0] == clocks::kNoParent ? nullptr : nodes_[row.parents[0]];
    // The casts are unchecked; they hold because the constructor chose each object's class from
    // the same cls.
    switch (row.cls) {
      case clocks::kFixed:
        static_cast<FixedClock*>(node)->rate = row.value;
        break;
      case clocks::kPll: {
        auto* pll = static_cast<PllClock*>(node);
        pll->parent = parent;
        pll->pllType = row.value;
        break;
      }
      case clocks::kPfd: {
        auto* pfd = static_cast<PfdClock*>(node);
        pfd->parent = parent;
        pfd->lane = row.value;
        break;
      }
      case clocks::kDivider: {
        auto* divider = static_cast<DividerClock*>(node);
        divider->parent = parent;
        divider->mask = row.Mask();
        divider->shift = row.low;
        break;
      }
      case clocks::kLdbDivider: {
        auto* divider = static_cast<LdbDividerClock*>(node);
        divider->parent = parent;
        divider->mask = row.Mask();
        divider->shift = row.low;
        break;
      }
      case clocks::kFixedDivider: {
        auto* divider = static_cast<FixedDividerClock*>(node);
        divider->parent = parent;
        divider->divisor = row.value;
        break;
      }
      case clocks::kSelector: {
        auto* selector = static_cast<SelectorClock*>(node);
        // Position p is the select value that picks this input, so gaps stay as null instead of
        // being closed up.
        for (DWORD p = 0; p < SelectorClock::kInputs; ++p) {
          const BYTE at = row.parents[p];
          selector->parents[p] = at == clocks::kNoParent ? nullptr : nodes_[at];
        }
        selector->mask = row.Mask();
        selector->shift = row.low;
        break;
      }
      case clocks::kGate: {
        auto* gate = static_cast<GateClock*>(node);
        gate->parent = parent;
        gate->shift = row.low;
        break;
      }
    }
  }
}

ClockTree* CreateClockTree() {
  void* memory = LocalAlloc(LMEM_FIXED, sizeof(ClockTree));
  if (memory == nullptr) return nullptr;
  return ::new (memory) ClockTree();
}

void DestroyClockTree(ClockTree* tree) {
  if (tree == nullptr) return;
  // Placement new made the tree in LocalAlloc memory, so the destructor is called by hand before
  // LocalFree; delete would not match.
  tree->~ClockTree();
  LocalFree(tree);
}

}  // namespace kestra
