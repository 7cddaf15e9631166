// The analog block's PLLs and the PFD outputs of PLL2 and PLL3.
#include "clocks/clock_classes.h"
#include "clocks/register_field.h"
#include "platform/coredll.h"

namespace kestra {
namespace {

// PLL control register bits.
constexpr DWORD kPllLock = 1u << 31;
constexpr DWORD kPllPostDivShift = 19;
constexpr DWORD kPllPostDivMask = 3u << kPllPostDivShift;
constexpr DWORD kPllBypass = 1u << 16;
constexpr DWORD kPllEnable = 1u << 13;
// Bit 12 powers the PLL: POWERDOWN (set to power down) on most PLLs, POWER
// (set to power up) on the two USB PLLs, PLL3 and PLL7.
constexpr DWORD kPllPowerBit = 1u << 12;
constexpr DWORD kPllDivMask = 0x7F;   // DIV_SELECT of PLL1, the audio and the video PLL
constexpr DWORD kPllDivMask2 = 0x03;  // DIV_SELECT of the other PLLs

// Waits of the reprogramming sequence.
constexpr DWORD kBypassSettleMs = 1;
constexpr DWORD kLockTests = 100;
constexpr DWORD kLockPollMs = 10;

// Multipliers the audio and video PLLs accept.
constexpr ULONGLONG kAvMinMultiplier = 27;
constexpr ULONGLONG kAvMaxMultiplier = 54;

constexpr ULONGLONG kEnetBase = 25000000;

// PFD lane bits.
constexpr DWORD kPfdFracMask = 0x3F;
constexpr DWORD kPfdGate = 0x80;
constexpr ULONGLONG kPfdNumerator = 18;

// Post-divider of an audio or video PLL by POST_DIV_SELECT; 0 where the
// hardware defines none.
constexpr DWORD kAvPostDivider[4] = {4, 2, 1, 0};

bool IsAudioVideo(DWORD type) {
  return type == 4 || type == 5;
}

bool IsUsb(DWORD type) {
  return type == 3 || type == 7;
}

void PowerDown(volatile DWORD* reg, DWORD type) {
  if (IsUsb(type)) {
    ClearBits(reg, kPllPowerBit);
  } else {
    SetBits(reg, kPllPowerBit);
  }
}

void PowerUp(volatile DWORD* reg, DWORD type) {
  if (IsUsb(type)) {
    SetBits(reg, kPllPowerBit);
  } else {
    ClearBits(reg, kPllPowerBit);
  }
}

// The fields a new rate needs: which bits to replace and their values.
struct PllProgram {
  DWORD mask;
  DWORD value;
};

ULONGLONG Distance(ULONGLONG a, ULONGLONG b) {
  return a > b ? a - b : b - a;
}

// Multiplier and post-divider of an audio or video PLL: the candidate with
// the smallest error among those with a multiplier in 27..54, ties going to
// the smaller post-divider. When none is in range the multiplier for post-
// divider 1 is used as it stands. False when that has no field value.
bool ProgramAudioVideo(ULONGLONG rate, ULONGLONG ref, PllProgram* out) {
  struct Candidate {
    DWORD select;  // POST_DIV_SELECT
    ULONGLONG post;
  };
  constexpr Candidate kCandidates[] = {{2, 1}, {1, 2}, {0, 4}};
  constexpr ULONGLONG kOutOfRange = 0x7FFFFFFF;
  ULONGLONG best_m = 0;
  DWORD best_select = 2;
  ULONGLONG best_error = 0;
  for (const Candidate& c : kCandidates) {
    const ULONGLONG m = rate * c.post / ref;
    const bool in_range = m >= kAvMinMultiplier && m <= kAvMaxMultiplier;
    const ULONGLONG error = Distance(rate, m * ref / c.post);
    if (c.post == 1) {
      best_m = m;
      best_error = in_range ? error : kOutOfRange;
    } else if (in_range && error < best_error) {
      best_m = m;
      best_select = c.select;
      best_error = error;
    }
  }
  if (best_m == 0 || best_m > kPllDivMask) return false;
  out->mask = kPllDivMask | kPllPostDivMask;
  out->value = static_cast<DWORD>(best_m) | best_select << kPllPostDivShift;
  return true;
}

// The divider fields for rate from a reference ref; false when the rate has
// no setting (the divider would be 0 or would not fit its field).
bool ProgramPll(DWORD type, DWORD rate, DWORD ref, PllProgram* out) {
  if (type == 8) {
    DWORD select = 3;
    if (rate == 25000000) select = 0;
    if (rate == 50000000) select = 1;
    if (rate == 100000000) select = 2;
    *out = {kPllDivMask2, select};
    return true;
  }
  if (ref == 0) return false;
  if (type == 1) {
    const ULONGLONG div = ULONGLONG{rate} * 2 / ref;
    if (div == 0 || div > kPllDivMask) return false;
    *out = {kPllDivMask, static_cast<DWORD>(div)};
    return true;
  }
  if (IsAudioVideo(type)) return ProgramAudioVideo(rate, ref, out);
  *out = {kPllDivMask2, rate / ref == 22 ? 1u : 0u};
  return true;
}

}  // namespace

DWORD PllClock::GetKind() {
  return kClockKindSource;
}

DWORD PllClock::GetRate() {
  if (reg == nullptr) return 0;
  const DWORD value = RegRead32(reg);
  if ((value & kPllBypass) != 0) return RateOf(parent);
  if ((value & kPllEnable) == 0) return 0;
  if (pllType == 8) {
    constexpr DWORD kEnetMultiplier[4] = {1, 2, 4, 5};
    return static_cast<DWORD>(kEnetBase * kEnetMultiplier[value & kPllDivMask2]);
  }
  const ULONGLONG ref = RateOf(parent);
  const ULONGLONG div = value & kPllDivMask;
  if (pllType == 1) return static_cast<DWORD>(ref * div / 2);
  if (IsAudioVideo(pllType)) {
    const DWORD post = kAvPostDivider[(value & kPllPostDivMask) >> kPllPostDivShift];
    return post == 0 ? 0 : static_cast<DWORD>(ref * div / post);
  }
  return static_cast<DWORD>(ref * ((value & kPllDivMask2) == 1 ? 22 : 20));
}

DWORD PllClock::SetRate(DWORD value) {
  if (reg == nullptr) return 0;
  if (value == 0) {
    // Bypass stays as it is: a bypassed PLL still passes its reference on.
    ClearBits(reg, kPllEnable);
    PowerDown(reg, pllType);
    return GetRate();
  }
  const DWORD ref = RateOf(parent);
  PllProgram program{};
  // A rate without a setting leaves the PLL running as it is.
  if (value != ref && !ProgramPll(pllType, value, ref, &program)) return GetRate();
  // The output follows the reference while the PLL is reprogrammed.
  SetBits(reg, kPllBypass);
  if (value == ref) return GetRate();
  Sleep(kBypassSettleMs);
  PowerDown(reg, pllType);
  ReplaceField(reg, program.mask, program.value);
  PowerUp(reg, pllType);
  for (DWORD test = 1; test <= kLockTests; ++test) {
    if ((RegRead32(reg) & kPllLock) != 0) break;
    if (test < kLockTests) Sleep(kLockPollMs);
  }
  // Taken out of bypass also when the lock never came: the caller gets the
  // programmed rate either way.
  ClearBits(reg, kPllBypass);
  SetBits(reg, kPllEnable);
  return GetRate();
}

ClockNode* PllClock::GetParent() {
  return parent;
}

DWORD PfdClock::GetKind() {
  return kClockKindSource;
}

DWORD PfdClock::GetRate() {
  if (reg == nullptr) return 0;
  const DWORD bits = RegRead32(reg) >> (8 * lane);
  if ((bits & kPfdGate) != 0) return 0;
  const DWORD frac = bits & kPfdFracMask;
  // FRAC 0 is no setting of the hardware: the output has no rate.
  if (frac == 0) return 0;
  return static_cast<DWORD>(ULONGLONG{RateOf(parent)} * kPfdNumerator / frac);
}

DWORD PfdClock::SetRate(DWORD value) {
  if (reg == nullptr) return 0;
  const DWORD shift = 8 * lane;
  if (value == 0) {
    SetBits(reg, kPfdGate << shift);
    return GetRate();
  }
  const ULONGLONG frac = ULONGLONG{RateOf(parent)} * kPfdNumerator / value;
  // A fraction of 0 or beyond six bits has no setting: nothing is written.
  if (frac == 0 || frac > kPfdFracMask) return GetRate();
  // The gate bit is not touched: a gated lane stays gated.
  ReplaceField(reg, kPfdFracMask << shift, static_cast<DWORD>(frac) << shift);
  return GetRate();
}

ClockNode* PfdClock::GetParent() {
  return parent;
}

}  // namespace kestra
