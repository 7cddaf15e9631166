// A fresh board with the library attached and simulated time running fast,
// with helpers over the board's power log: PMIC and regulator-device writes,
// core-regulator and CPU-clock register writes, priority calls, power-off.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "board/board.h"
#include "board/faults.h"
#include "board/i2c_bus.h"
#include "board/memory_map.h"
#include "board/power_supply.h"
#include "i2c/i2c.h"
#include "support/fresh_board.h"

extern "C" {
DWORD WINAPI SetOperatingPoint(DWORD rate);
LONG WINAPI Get_Frequency(DWORD id);
LONG WINAPI Set_Frequency(DWORD id, DWORD value);
}

namespace kestra_test {

namespace board = sim::board;
using board::PowerEvent;
using board::PowerEventKind;

constexpr DWORD kMhz = 1000000;
constexpr DWORD kVariantMx6x = 0x6D783678;
// Rail numbers of the module.
constexpr unsigned kCore = 1, kSoc = 2, kArmCap = 12, kSocCap = 13;

class PowerTest : public FreshBoard {
 protected:
  void SetUp() override {
    FreshBoard::SetUp();
    board::SetTimeScale(1000);
    board::ClearPowerEvents();
  }
  void TearDown() override {
    I2C_Free();
    FreshBoard::TearDown();
  }
  static void Fault(std::uint64_t fault, bool on) { board::SetFault(fault, on); }

  static std::vector<PowerEvent> Events() { return board::PowerEvents(); }
  static std::vector<PowerEvent> Of(PowerEventKind kind) {
    std::vector<PowerEvent> out;
    for (const PowerEvent& e : Events()) {
      if (e.kind == kind) out.push_back(e);
    }
    return out;
  }
  static unsigned Mv(unsigned rail) { return board::DeliveredMillivolts(rail); }
  static DWORD Cpu() { return board::CpuClockHz(); }
  static DWORD CoreRegulator() { return board::Peek32(0x020C8000 + board::kCoreRegulatorOffset); }
  static DWORD Field(DWORD value, unsigned shift) { return value >> shift & 0x1F; }
  static std::uint8_t PmicRegister(std::uint8_t reg) {
    return board::PeekI2cRegister(board::I2cChip::kPmic, reg);
  }
};

}  // namespace kestra_test
