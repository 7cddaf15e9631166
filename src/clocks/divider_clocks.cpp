// The divider fields of the clock controller and the LVDS bridge divider.
#include "clocks/clock_classes.h"
#include "clocks/register_field.h"

namespace kestra {

DWORD DividerClock::GetKind() {
  return kClockKindDivider;
}

DWORD DividerClock::GetRate() {
  if (reg == nullptr) return 0;
  const DWORD field = (RegRead32(reg) & mask) >> shift;
  return RateOf(parent) / (field + 1);
}

DWORD DividerClock::SetRate(DWORD value) {
  if (reg == nullptr) return 0;
  const DWORD largest = (mask >> shift) + 1;
  // A small argument is the divider count itself; anything larger is a
  // wanted rate, reached by the smallest divider that does not go below it.
  DWORD divider = value <= largest ? value : RateOf(parent) / value;
  if (divider > largest) divider = largest;
  // A count of 0 (asked for 0, or for more than the input gives) has no
  // field value: the field is left as it is rather than wrapped around to
  // the largest division.
  if (divider == 0) return GetRate();
  ReplaceField(reg, mask, (divider - 1) << shift);
  return GetRate();
}

ClockNode* DividerClock::GetParent() {
  return parent;
}

DWORD LdbDividerClock::GetKind() {
  return kClockKindDivider;
}

DWORD LdbDividerClock::GetRate() {
  if (reg == nullptr) return 0;
  const ULONGLONG input = RateOf(parent);
  // Set: divide by 7; clear: divide by 3.5.
  if ((RegRead32(reg) & mask) != 0) return static_cast<DWORD>(input / 7);
  return static_cast<DWORD>(input * 2 / 7);
}

DWORD LdbDividerClock::SetRate(DWORD value) {
  if (reg == nullptr) return 0;
  DWORD select = value;
  if (value > 1) select = RateOf(parent) / value == 7 ? 1 : 0;
  ReplaceField(reg, mask, select << shift);
  return GetRate();
}

ClockNode* LdbDividerClock::GetParent() {
  return parent;
}

}  // namespace kestra
