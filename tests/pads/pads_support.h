// What the pad tests share: the exports under test, a board of a chosen
// variant and revision with the library attached, and views of the board's
// register record.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "board/board.h"
#include "board/trace.h"
#include "platform/ce_types.h"
#include "support/fresh_board.h"

extern "C" {
DWORD WINAPI GetProcessorSkew();
DWORD WINAPI GetModuleVersion();
DWORD WINAPI InitMx6Pad(DWORD, PVOID, PVOID, DWORD);
DWORD WINAPI DeInitMx6Pad(PVOID*, PVOID*);
DWORD WINAPI SPinSet(DWORD, DWORD);
DWORD WINAPI SPinValid(DWORD);
DWORD WINAPI SPinGpio(DWORD);
DWORD WINAPI SPinGpioInit(DWORD, DWORD, DWORD);
DWORD WINAPI SPinGpioGet(DWORD);
void WINAPI SPinGpioSet(DWORD, DWORD);
DWORD WINAPI SPinInterruptInit(DWORD, DWORD, DWORD);
void WINAPI SPinClearInterrupt(DWORD);
DWORD WINAPI SPinGpioSetPad(DWORD, DWORD);
DWORD WINAPI GPIO_AllocSpace();
DWORD WINAPI GPIO_FreeSpace();
DWORD WINAPI GPIO_Init_Pin(DWORD, DWORD, DWORD, DWORD);
DWORD WINAPI GPIO_Get_Pin(DWORD, DWORD);
void WINAPI GPIO_Set_Pin(DWORD, DWORD, DWORD);
DWORD WINAPI GPIO_Set_PWM(DWORD, DWORD, DWORD);
DWORD WINAPI GPIO_Set_PWM_Frequency(DWORD, DWORD, DWORD);
DWORD WINAPI GPIO_Get_PWM_Frequency(DWORD, DWORD);
DWORD WINAPI GpioInterruptInit(DWORD, DWORD, DWORD);
void WINAPI ModuleResetEnet(DWORD);
void WINAPI ModuleResetRgmii();
DWORD WINAPI ModuleResetAC97();
void WINAPI ModulePowerWLAN(DWORD);
void WINAPI ModuleResetWLAN(DWORD);
}

namespace pads_test {

constexpr std::uint32_t kMx6q = 0x6D783671;
constexpr std::uint32_t kMx6d = 0x6D783664;
constexpr std::uint32_t kMx6x = 0x6D783678;
constexpr std::uint32_t kMx6u = 0x6D783675;

constexpr std::uint32_t kIomuxc = 0x020E0000;
constexpr std::uint32_t Mux(std::uint32_t offset) {
  return kIomuxc + offset;
}

// GPIO bank registers.
enum GpioReg : std::uint32_t {
  kDr = 0x00,
  kGdir = 0x04,
  kPsr = 0x08,
  kIcr1 = 0x0C,
  kIcr2 = 0x10,
  kImr = 0x14,
  kIsr = 0x18,
  kEdgeSel = 0x1C,
};
constexpr std::uint32_t GpioReg(std::uint32_t bank, std::uint32_t reg) {
  return 0x0209C000 + (bank - 1) * 0x4000 + reg;
}
constexpr std::uint32_t Gpio(std::uint32_t bank, std::uint32_t bit) {
  return bank * 32 + bit;
}

// A board of the given variant and revision with the library attached and
// the pad database built for that variant.
class PadBoard : public kestra_test::FreshBoard {
 protected:
  std::uint32_t variant_ = kMx6u;
  std::uint32_t revision_ = 2;
  sim::board::BoardConfig Config() const override { return {variant_, revision_}; }
  void SetUp() override;
  // Builds the database again for variant (the entry builds it from the
  // registry's ProcessorSkew).
  void Rebuild(std::uint32_t variant);
};

// Creates the board, then the fixture's SetUp for that variant.
struct Variant {
  std::uint32_t variant;
  std::uint32_t revision;
};

// The register record since the last clear.
std::vector<sim::board::RegisterAccess> Accesses();
std::vector<sim::board::RegisterAccess> AccessesTo(std::uint32_t physical);
std::vector<std::uint32_t> WritesTo(std::uint32_t physical);
// Accesses inside the pad multiplexer or the GPIO banks.
std::vector<sim::board::RegisterAccess> PadAndGpioAccesses();
// Whether every pad-multiplexer write is followed by a read of the same
// register.
::testing::AssertionResult EveryMuxWriteReadBack();

}  // namespace pads_test
