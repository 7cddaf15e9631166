// The two classes without a register: constant rates and constant divisors.
// Neither can be changed; SetRate answers 0 and touches nothing.
#include "clocks/clock_classes.h"

namespace kestra {

DWORD FixedClock::GetKind() {
  return kClockKindSource;
}

DWORD FixedClock::GetRate() {
  return rate;
}

DWORD FixedClock::SetRate(DWORD) {
  return 0;
}

ClockNode* FixedClock::GetParent() {
  return nullptr;
}

DWORD FixedDividerClock::GetKind() {
  return kClockKindFixedDivider;
}

DWORD FixedDividerClock::GetRate() {
  return divisor == 0 ? 0 : RateOf(parent) / divisor;
}

DWORD FixedDividerClock::SetRate(DWORD) {
  return 0;
}

ClockNode* FixedDividerClock::GetParent() {
  return parent;
}

}  // namespace kestra
