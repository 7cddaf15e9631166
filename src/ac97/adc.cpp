// Sampling of the touch digitiser's ADC: the touch coordinates and the four
// auxiliary inputs, by channel code, through the codec's digitiser registers.
#include "ac97/ac97.h"
#include "ac97/ac97_link.h"
#include "ac97/scale.h"
#include "exports/export.h"
#include "platform/coredll.h"

using namespace kestra::ac97;

namespace {

// Codec registers of the digitiser and of its recovery.
constexpr DWORD kDigitiser1 = 0x76;  // source select (bits 14:12), bit 15 starts / busy
constexpr DWORD kDigitiser2 = 0x78;
constexpr DWORD kReadBack = 0x7A;  // bits 14:12 source, bits 11:0 result
constexpr DWORD kPowerManagement = 0x24;
constexpr DWORD kPowerDown = 0x26;

constexpr DWORD kStart = 0x8000;
constexpr DWORD kSourceMask = 0x7000;
constexpr DWORD kResultMask = 0x0FFF;
// Digitiser control 2 during a conversion: the caller's delay and mode bits
// (0x011F) with the digitiser powered and its pen detection on (0xE200).
constexpr DWORD kKeptControl2 = 0x011F;
constexpr DWORD kConversionControl2 = 0xE200;
// Power-down status: ADC, analog mixer and reference ready, and none of them
// powered down, is a codec that needs no rewriting.
constexpr DWORD kPowerDownCheck = 0x0D0D;
constexpr DWORD kPowerDownReady = 0x000D;
constexpr DWORD kPowerDownKept = 0xF200;

constexpr WORD kNoConversion = 0xFFFF;
constexpr int kConvertAttempts = 10;
constexpr int kEndPolls = 10;
constexpr int kRecoveryReads = 3;
constexpr int kControl2Tries = 5;
constexpr int kPairTries = 5;
constexpr LONG kAgreement = 50;  // two conversions agree when closer than this

struct Channel {
  DWORD code;
  DWORD source;
  DWORD scale_code;  // the channel code whose scale factor applies
};

constexpr Channel kChannels[] = {
    {0, 0x1000, 0x1000},  {4, 0x1000, 0x1000},      {0x1000, 0x1000, 0x1000}, {8, 0x2000, 0x1001},
    {12, 0x2000, 0x1001}, {0x1001, 0x2000, 0x1001}, {0x1002, 0x3000, 0x1002}, {16, 0x4000, 16},
    {20, 0x5000, 20},     {24, 0x6000, 24},         {28, 0x7000, 28},
};

const Channel* FindChannel(DWORD code) {
  for (const Channel& c : kChannels) {
    if (c.code == code) return &c;
  }
  return nullptr;
}

// A register read tried up to three times; false when none succeeded.
bool ReadWithRetries(DWORD reg, WORD* value) {
  for (int i = 0; i < kRecoveryReads; ++i) {
    if (RawAC97Read(reg, value) == 1) return true;
  }
  return false;
}

// A conversion that never ended: the codec's power settings are put back
// so that the next attempt finds the digitiser powered.
void Recover() {
  WORD value = 0;
  if (!ReadWithRetries(kPowerManagement, &value)) RawAC97Write(kPowerManagement, 0);
  if (!ReadWithRetries(kPowerDown, &value)) {
    RawAC97Write(kPowerDown, 0);
  } else if ((value & kPowerDownCheck) != kPowerDownReady) {
    RawAC97Write(kPowerDown, value & kPowerDownKept);
  }
}

// One conversion of the source: its 16-bit read-back, or kNoConversion.
WORD DigitiserConvert(DWORD source, DWORD saved) {
  for (int attempt = 0; attempt < kConvertAttempts; ++attempt) {
    WORD value = 0;
    RawAC97Read(kReadBack, &value);
    if (attempt >= 2) Sleep(2);
    if (RawAC97Write(kDigitiser1, source) == 0 ||
        RawAC97Write(kDigitiser2, (saved & kKeptControl2) | kConversionControl2) == 0 ||
        RawAC97Write(kDigitiser1, source | kStart) == 0) {
      continue;
    }
    bool ended = false;
    for (int poll = 0; poll < kEndPolls && !ended; ++poll) {
      Sleep(1);
      WORD control = 0;
      ended = RawAC97Read(kDigitiser1, &control) == 1 && (control & kStart) == 0;
    }
    if (!ended) {
      Recover();
      continue;
    }
    if (RawAC97Read(kReadBack, &value) == 1 && (value & kSourceMask) == (source & kSourceMask)) {
      return value;
    }
  }
  return kNoConversion;
}

}  // namespace

// A sample is two conversions that agree; when none agree within five tries
// the last second conversion that gave a result is taken. A sample in which
// no second conversion gave a result is no reading: the result is left as it
// is and 0 returned.
KESTRA_API LONG WINAPI ADC_Sample(WORD* result, DWORD channel, DWORD) {
  const Channel* c = FindChannel(channel);
  if (c == nullptr) return -1;
  if (result == nullptr || g_link.ssi == nullptr) return 0;

  WORD saved = 0;
  for (int i = 0; i < kControl2Tries; ++i) {
    if (RawAC97Read(kDigitiser2, &saved) == 1) break;
    saved = 0;
    WORD discard = 0;
    RawAC97Read(kReadBack, &discard);
    Sleep(2);
  }
  if ((saved & 0x3F) == 0) saved |= 1;

  bool have_reading = false;
  WORD b = 0;
  for (int t = 0; t < kPairTries; ++t) {
    const WORD a = DigitiserConvert(c->source, saved);
    if (a == kNoConversion) continue;
    const WORD second = DigitiserConvert(c->source, saved);
    if (second == kNoConversion) continue;
    b = second;
    have_reading = true;
    const LONG difference = static_cast<LONG>(b) - static_cast<LONG>(a);
    if (difference > -kAgreement && difference < kAgreement) break;
  }

  if (have_reading) {
    const LONG value = ScaleSample(b & kResultMask, ScaleFactorOf(c->scale_code));
    *result = static_cast<WORD>(value);
  }
  for (int i = 0; i < kControl2Tries; ++i) {
    if (RawAC97Write(kDigitiser2, saved) == 1) break;
  }
  return have_reading ? 1 : 0;
}
KESTRA_ALIAS(sampleADC, ADC_Sample)

// Auxiliary input n (0 to 3; any other number reads input 0) under the link
// lock; 0xFFFF when the lock could not be had or the sample gave no reading.
KESTRA_API DWORD WINAPI ADC_Read(DWORD input) {
  constexpr DWORD kInputCodes[] = {16, 20, 24, 28};
  const DWORD code = input < 4 ? kInputCodes[input] : 16;
  if (Ac97Lock() == 0) return 0xFFFF;
  WORD value = 0;
  const LONG sampled = ADC_Sample(&value, code, 1);
  Ac97Unlock();
  return sampled == 1 ? value : 0xFFFF;
}
KESTRA_ALIAS(UcbReadADC, ADC_Read)
