// A node of the processor's clock tree: one element of the hardware clock
// path (oscillator, PLL, PFD output, divider, selector or gate) that reports
// its output rate by walking up to its parent and can be changed by writing
// its register field. Rates are in Hz; 0 means stopped, gated or unknown.
#pragma once

#include "platform/ce_types.h"

namespace kestra {

// What GetKind answers, by class.
enum ClockKind : DWORD {
  kClockKindNone = 0,          // the base class itself
  kClockKindSource = 1,        // FixedClock, PllClock, PfdClock
  kClockKindDivider = 2,       // DividerClock, LdbDividerClock
  kClockKindFixedDivider = 3,  // FixedDividerClock
  kClockKindSelector = 4,      // SelectorClock
  kClockKindGate = 5,          // GateClock
};

// Callers hold nodes by this type and call through the four virtual slots,
// in this order: GetKind, GetRate, SetRate, GetParent. The base class answers
// 0 everywhere; a node has these answers only once its tree is destroyed.
// Nodes are members of their tree and are never deleted one by one, so the
// class has no virtual destructor (it would take a slot of its own).
class ClockNode {
 public:
  virtual DWORD GetKind();
  virtual DWORD GetRate();
  // What the argument means depends on the class; returns the rate after
  // the change, or 0 for a node that cannot be changed.
  virtual DWORD SetRate(DWORD value);
  virtual ClockNode* GetParent();

  const char* name = "Unknown";
  // The register holding the node's field; null for nodes without one and
  // for every node of a tree whose clock-controller block is not mapped.
  volatile DWORD* reg = nullptr;
};

// The rate of a node that may be absent.
inline DWORD RateOf(ClockNode* node) {
  return node == nullptr ? 0 : node->GetRate();
}

}  // namespace kestra
