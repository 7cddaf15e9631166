// The codec identifier and the ADC scale factors of the touch digitiser,
// read from the registry once per process.
#include "ac97/ac97.h"
#include "ac97/scale.h"
#include "exports/export.h"
#include "platform/coredll.h"

namespace kestra::ac97 {
namespace {

// 'W', 'M', 'L' and revision 0x12, the codec's AC97 vendor identifier.
constexpr DWORD kCodecId = 0x574D4C12;

constexpr LPCWSTR kTouchKey = u"HARDWARE\\DEVICEMAP\\TOUCH";

struct ScaleEntry {
  DWORD channel;
  LPCWSTR value_name;
};

// In the order the registry values are read.
constexpr ScaleEntry kScaleEntries[] = {
    {16, u"scaleADC0"},     {20, u"scaleADC1"},     {24, u"scaleADC2"},     {28, u"scaleADC3"},
    {0x1000, u"scaleADCx"}, {0x1001, u"scaleADCy"}, {0x1002, u"scaleADCz"},
};
constexpr DWORD kScaleCount = sizeof kScaleEntries / sizeof kScaleEntries[0];

// A factor of 1024 in its divisor half leaves a sample as it is.
constexpr DWORD kUnitDivisor = 1024;

DWORD g_codec_id = 0;
DWORD g_scale[kScaleCount] = {};

// A value that is missing or does not fit in 4 bytes gives 0, no scaling.
DWORD ReadFactor(HKEY key, LPCWSTR name) {
  DWORD factor = 0;
  DWORD size = sizeof factor;
  if (RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&factor), &size) !=
      ERROR_SUCCESS) {
    return 0;
  }
  return factor;
}

}  // namespace

DWORD ScaleFactorOf(DWORD channel) {
  for (DWORD i = 0; i < kScaleCount; ++i) {
    if (kScaleEntries[i].channel == channel) return g_scale[i];
  }
  return 0;
}

// A factor without a divisor is applied with the unit divisor and its offset.
LONG ScaleSample(DWORD raw, DWORD factor) {
  if (factor == 0) return static_cast<LONG>(raw);
  DWORD divisor = factor & 0xFFFF;
  if (divisor == 0) divisor = kUnitDivisor;
  const LONG offset = static_cast<LONG>(factor >> 16);
  return static_cast<LONG>(raw * 1024) / static_cast<LONG>(divisor) + offset;
}

}  // namespace kestra::ac97

using namespace kestra::ac97;

KESTRA_API DWORD WINAPI GetCodecID() {
  if (g_codec_id != 0) return g_codec_id;
  g_codec_id = kCodecId;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kTouchKey, 0, 0, &key) == ERROR_SUCCESS) {
    for (DWORD i = 0; i < kScaleCount; ++i) {
      g_scale[i] = ReadFactor(key, kScaleEntries[i].value_name);
    }
    RegCloseKey(key);
  }
  return g_codec_id;
}

KESTRA_API DWORD WINAPI GetCodecScale(DWORD channel) {
  return ScaleFactorOf(channel);
}
