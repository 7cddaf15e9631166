// The SD/MMC port configurators.
#include "connector/connector_exports.h"
#include "connector/sdmmc_recipes.h"
#include "exports/export.h"

using namespace kestra::connector;

namespace {

constexpr DWORD kModeOn = 1;
constexpr DWORD kModeDriveLow = 2;
// A control word of the general form that leaves its pad alone.
constexpr DWORD kLeavePad = 0x0000FFFF;

template <std::size_t N>
DWORD SetPort(const Step (&port)[N], const SdPortControl& control, DWORD mode, DWORD extra) {
  if (mode == kModeOn) return Walk(port, WalkContext{0, extra | control.on_bits});
  if (mode != kModeDriveLow) return ReleaseToGpio(port, control.release);
  DWORD result = 0;
  for (const Step& s : port) result = RunStep({s.target, 0, kNoControl, kGpioLow});
  return result;
}

}  // namespace

KESTRA_API DWORD WINAPI sodimm200_sdmmc(DWORD mode, DWORD extra) {
  return SetPort(kSdConnector, kSdConnectorControl, mode, extra);
}

KESTRA_API DWORD WINAPI sodimm200_sdmmc2(DWORD mode, DWORD extra) {
  return SetPort(kSdSecond, kSdSecondControl, mode, extra);
}

// Port 1 is the connector port, 2 the second port, 4 the 8-bit port; each
// pad k gets control word ck.
KESTRA_API void WINAPI sodimm200_sdmmcex(DWORD port, DWORD c0, DWORD c1, DWORD c2, DWORD c3,
                                         DWORD c4, DWORD c5, DWORD c6, DWORD c7, DWORD c8,
                                         DWORD c9) {
  const Step* steps = nullptr;
  std::size_t count = 0;
  if (port == 1) {
    steps = kSdConnector;
    count = sizeof(kSdConnector) / sizeof(Step);
  } else if (port == 2) {
    steps = kSdSecond;
    count = sizeof(kSdSecond) / sizeof(Step);
  } else if (port == 4) {
    steps = kSd8Bit;
    count = sizeof(kSd8Bit) / sizeof(Step);
  } else {
    return;
  }
  const DWORD controls[] = {c0, c1, c2, c3, c4, c5, c6, c7, c8, c9};
  for (std::size_t k = 0; k < count; ++k) {
    if (controls[k] == kLeavePad) continue;
    RunStep(steps[k], WalkContext{0, controls[k]});
  }
}
