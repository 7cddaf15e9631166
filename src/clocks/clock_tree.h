// The process-wide clock tree: the 200 nodes of the processor's clock path,
// held as members and wired to their registers and parents by Build.
#pragma once

#include "clocks/clock_classes.h"
#include "clocks/clock_table.h"
#include "platform/ce_types.h"

namespace kestra {

class ClockTree {
 public:
  // Every node gets its class and the name "Unknown"; nothing else is set
  // until Build.
  ClockTree();
  // Every node reverts to the base class, last index first.
  ~ClockTree();
  ClockTree(const ClockTree&) = delete;
  ClockTree& operator=(const ClockTree&) = delete;

  // Records the clock controller's mapped base and wires every node to its
  // register field and parents. Touches no register. With a null base (the
  // block is not mapped) no node gets a register, so every node with one
  // reports 0 and changes nothing.
  void Build(void* ccm_base);
  // The node with that index, or null above the last one.
  ClockNode* NodeAt(DWORD index) const {
    return index < clocks::kClockCount ? nodes_[index] : nullptr;
  }
  // The base Build recorded.
  void* Base() const { return ccmBase_; }

 private:
  void* ccmBase_ = nullptr;
  FixedClock fixed_[clocks::CountOf(clocks::kFixed)];
  PllClock plls_[clocks::CountOf(clocks::kPll)];
  PfdClock pfds_[clocks::CountOf(clocks::kPfd)];
  DividerClock dividers_[clocks::CountOf(clocks::kDivider)];
  LdbDividerClock ldbDividers_[clocks::CountOf(clocks::kLdbDivider)];
  FixedDividerClock fixedDividers_[clocks::CountOf(clocks::kFixedDivider)];
  SelectorClock selectors_[clocks::CountOf(clocks::kSelector)];
  GateClock gates_[clocks::CountOf(clocks::kGate)];
  // Node i of the table, whatever its class.
  ClockNode* nodes_[clocks::kClockCount] = {};
};

// The process's tree: created and built at attach, destroyed at detach.
extern ClockTree* TheClockTree;

// Allocates and constructs a tree; null when there is no memory for it.
ClockTree* CreateClockTree();
// Destroys and frees a tree made by CreateClockTree (null is allowed).
void DestroyClockTree(ClockTree* tree);

}  // namespace kestra
