/*
 * Puts the library under test on a board of the chosen variant and narrows the board's register
 * record to what the pad tests compare. SetUp rebuilds the pad table where needed and clears the
 * record last, so a test starts with none of the setup's accesses. The filters all start from
 * Accesses().
 */
#include "pads_support.h"

#include "board/memory_map.h"

namespace pads_test {

void PadBoard::SetUp() {
  FreshBoard::SetUp();
  // Until the registry carries the board's ProcessorSkew, the entry builds
  // the default table; the tests then build the board's variant themselves.
  if (GetProcessorSkew() != variant_) Rebuild(variant_);
  sim::board::ClearRecords();
}

void PadBoard::Rebuild(std::uint32_t variant) {
  PVOID iomuxc = nullptr;
  PVOID gpio = nullptr;
  // The teardown hands back the two register bases, which the new table is then built on; without
  // them the asserts stop before InitMx6Pad.
  DeInitMx6Pad(&iomuxc, &gpio);
  ASSERT_NE(iomuxc, nullptr);
  ASSERT_NE(gpio, nullptr);
  InitMx6Pad(variant, iomuxc, gpio, GetModuleVersion());
}

std::vector<sim::board::RegisterAccess> Accesses() {
  return sim::board::RegisterAccesses();
}

std::vector<sim::board::RegisterAccess> AccessesTo(std::uint32_t physical) {
  std::vector<sim::board::RegisterAccess> out;
  for (const auto& a : Accesses()) {
    if (a.physical == physical) out.push_back(a);
  }
  return out;
}

std::vector<std::uint32_t> WritesTo(std::uint32_t physical) {
  std::vector<std::uint32_t> out;
  for (const auto& a : AccessesTo(physical)) {
    if (a.kind == sim::board::AccessKind::kWrite) out.push_back(a.value);
    // A compare-exchange stored its value only if the register still held the comparand, so failed
    // attempts are left out.
    if (a.kind == sim::board::AccessKind::kCompareExchange && a.previous == a.comparand) {
      out.push_back(a.value);
    }
  }
  return out;
}

std::vector<sim::board::RegisterAccess> PadAndGpioAccesses() {
  std::vector<sim::board::RegisterAccess> out;
  for (const auto& a : Accesses()) {
    // The subtraction is unsigned: an address below the base wraps to a large number, so one
    // comparison tests both ends. 0x1C000 spans seven banks of 0x4000.
    if (a.physical - kIomuxc < 0x4000 || a.physical - 0x0209C000 < 0x1C000) out.push_back(a);
  }
  return out;
}

::testing::AssertionResult EveryMuxWriteReadBack() {
  const auto all = Accesses();
  for (std::size_t i = 0; i < all.size(); ++i) {
    const auto& a = all[i];
    if (a.physical - kIomuxc >= 0x4000 || a.kind != sim::board::AccessKind::kWrite) continue;
    if (i + 1 >= all.size() || all[i + 1].physical != a.physical ||
        all[i + 1].kind != sim::board::AccessKind::kRead) {
      return ::testing::AssertionFailure()
             << "write to 0x" << std::hex << a.physical << " not read back";
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace pads_test
