// The multiplexer fields and the clock gates of the clock controller.
#include "clocks/clock_classes.h"
#include "clocks/register_field.h"

namespace kestra {

DWORD SelectorClock::GetKind() {
  return kClockKindSelector;
}

DWORD SelectorClock::GetRate() {
  return RateOf(GetParent());
}

DWORD SelectorClock::SetRate(DWORD value) {
  if (reg == nullptr) return 0;
  const DWORD largest = mask >> shift;
  DWORD select = (RegRead32(reg) & mask) >> shift;
  if (value < kInputs) {
    // An index the field cannot hold would be cut to its low bits and pick
    // an unrelated input: such a request changes nothing.
    if (value > largest) return GetRate();
    select = value;
  } else {
    // A rate: the first input running at exactly that rate, else no change.
    for (DWORD i = 0; i < kInputs; ++i) {
      if (parents[i] != nullptr && parents[i]->GetRate() == value) {
        select = i;
        break;
      }
    }
  }
  ReplaceField(reg, mask, select << shift);
  return GetRate();
}

ClockNode* SelectorClock::GetParent() {
  if (reg == nullptr) return nullptr;
  const DWORD select = (RegRead32(reg) & mask) >> shift;
  return select < kInputs ? parents[select] : nullptr;
}

DWORD GateClock::GetKind() {
  return kClockKindGate;
}

DWORD GateClock::GetRate() {
  if (reg == nullptr) return 0;
  const DWORD mode = (RegRead32(reg) >> shift) & 3;
  return mode != 0 ? RateOf(parent) : 0;
}

DWORD GateClock::SetRate(DWORD value) {
  if (reg == nullptr) return 0;
  const DWORD mode = value < 3 ? value : 3;
  ReplaceField(reg, 3u << shift, mode << shift);
  return GetRate();
}

ClockNode* GateClock::GetParent() {
  return parent;
}

}  // namespace kestra
