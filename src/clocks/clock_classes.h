// The classes of clock node. Only the tree's construction knows them; every
// other caller works through ClockNode.
#pragma once

#include "clocks/clock_node.h"

namespace kestra {

// A constant reference rate: the oscillator and the fixed references.
class FixedClock final : public ClockNode {
 public:
  DWORD GetKind() override;
  DWORD GetRate() override;
  DWORD SetRate(DWORD value) override;
  ClockNode* GetParent() override;

  DWORD rate = 0;
};

// One analog PLL control register. pllType (1, 2, 3, 4, 5, 7 or 8) is the
// PLL's number and chooses the output formula.
class PllClock final : public ClockNode {
 public:
  DWORD GetKind() override;
  DWORD GetRate() override;
  // The wanted rate; 0 powers the PLL down.
  DWORD SetRate(DWORD value) override;
  ClockNode* GetParent() override;

  ClockNode* parent = nullptr;
  DWORD pllType = 0;
};

// One byte lane of a PFD register: FRAC in bits 5..0, the gate in bit 7.
class PfdClock final : public ClockNode {
 public:
  DWORD GetKind() override;
  DWORD GetRate() override;
  // The wanted rate; 0 gates the output.
  DWORD SetRate(DWORD value) override;
  ClockNode* GetParent() override;

  ClockNode* parent = nullptr;
  DWORD lane = 0;
};

// A divider field: the output is the input divided by the field value + 1.
class DividerClock final : public ClockNode {
 public:
  DWORD GetKind() override;
  DWORD GetRate() override;
  // A divider count up to the field's largest divider, else a wanted rate.
  DWORD SetRate(DWORD value) override;
  ClockNode* GetParent() override;

  ClockNode* parent = nullptr;
  DWORD mask = 0;  // the field's bits in place
  DWORD shift = 0;
};

// The LVDS display-bridge divider: one bit choosing divide by 7 or by 3.5.
class LdbDividerClock final : public ClockNode {
 public:
  DWORD GetKind() override;
  DWORD GetRate() override;
  // 0 or 1: the select value; above 1: a wanted rate.
  DWORD SetRate(DWORD value) override;
  ClockNode* GetParent() override;

  ClockNode* parent = nullptr;
  DWORD mask = 0;
  DWORD shift = 0;
};

// A constant divisor, with no register.
class FixedDividerClock final : public ClockNode {
 public:
  DWORD GetKind() override;
  DWORD GetRate() override;
  DWORD SetRate(DWORD value) override;
  ClockNode* GetParent() override;

  ClockNode* parent = nullptr;
  DWORD divisor = 1;
};

// A multiplexer field choosing one of up to six inputs.
class SelectorClock final : public ClockNode {
 public:
  static constexpr DWORD kInputs = 6;

  DWORD GetKind() override;
  DWORD GetRate() override;
  // Below 6: an input index; 6 or more: the exact current rate of an input.
  DWORD SetRate(DWORD value) override;
  ClockNode* GetParent() override;

  ClockNode* parents[kInputs] = {};  // by select value; null where there is none
  DWORD mask = 0;
  DWORD shift = 0;
};

// A two-bit clock-gate field: 0 stops the clock, any other mode runs it.
class GateClock final : public ClockNode {
 public:
  DWORD GetKind() override;
  DWORD GetRate() override;
  // The gate mode 0, 1 or 2; anything larger means mode 3.
  DWORD SetRate(DWORD value) override;
  ClockNode* GetParent() override;

  ClockNode* parent = nullptr;
  DWORD shift = 0;  // lower bit of the field
};

}  // namespace kestra
