// What the connector tests share: the exports under test, boards of each
// processor family and revision, the module's pad tables as the hardware
// description the expectations are drawn from, and the register record of
// the pad multiplexer.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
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
DWORD WINAPI sodimm200_com1(DWORD);
DWORD WINAPI sodimm200_com1ex(DWORD);
DWORD WINAPI sodimm200_com2(DWORD);
DWORD WINAPI sodimm200_com2ex(DWORD);
DWORD WINAPI sodimm200_com3(DWORD);
DWORD WINAPI sodimm200_com3ex(DWORD);
void WINAPI sodimm200_com4(DWORD);
DWORD WINAPI sodimm200_can1(DWORD);
DWORD WINAPI sodimm200_can2(DWORD);
DWORD WINAPI sodimm200_sdmmc(DWORD, DWORD);
DWORD WINAPI sodimm200_sdmmc2(DWORD, DWORD);
void WINAPI sodimm200_sdmmcex(DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD,
                              DWORD);
DWORD WINAPI sodimm200_addrdatabus(DWORD);
void WINAPI sodimm200_addrdatabusex(DWORD, DWORD, DWORD, DWORD, DWORD, DWORD);
DWORD WINAPI sodimm200_fetchaddrbus(DWORD);
void WINAPI sodimm200_display(LONG, DWORD);
DWORD WINAPI sodimm200_camera(DWORD);
void WINAPI sodimm200_spi(DWORD, DWORD);
void WINAPI sodimm200_i2c2_hdmi(DWORD);
DWORD WINAPI sodimm200_usbotg(DWORD);
DWORD WINAPI Set_USB(DWORD, LONG);
DWORD WINAPI Set_GSM(DWORD);
DWORD WINAPI GsmIgnition(DWORD);
DWORD WINAPI InitOrvanePad(DWORD, PVOID, PVOID, DWORD);
}

namespace connector_test {

constexpr std::uint32_t kMx6q = 0x6D783671;
constexpr std::uint32_t kMx6d = 0x6D783664;
constexpr std::uint32_t kMx6x = 0x6D783678;
constexpr std::uint32_t kMx6u = 0x6D783675;

constexpr std::uint32_t kIomuxc = 0x020E0000;
constexpr std::uint32_t kIomuxcSize = 0x4000;
constexpr std::uint32_t kGpio = 0x0209C000;
constexpr std::uint32_t kGpioSize = 7 * 0x4000;

constexpr std::uint32_t kGpioIn = 0x0026000B;
constexpr std::uint32_t kGpioLow = 0x0046000B;
constexpr std::uint32_t kGpioHigh = 0x00C6000B;
constexpr std::uint32_t kNone = 0xFFFFFFFF;  // no pad-control write

struct BoardKind {
  std::uint32_t variant;
  std::uint32_t revision;  // 1, 2 or 3
  const char* name;
};
std::string BoardName(const ::testing::TestParamInfo<BoardKind>& info);

// The boards every configurator is tried on: each table, and both sides of
// the revision rewiring of tables U and Q.
inline const BoardKind kBoards[] = {
    {kMx6u, 2, "U_rev2"}, {kMx6u, 3, "U_rev3"}, {kMx6q, 2, "Q_rev2"},
    {kMx6q, 3, "Q_rev3"}, {kMx6d, 3, "D_rev3"}, {kMx6x, 2, "X_rev2"},
};

// A pad of the board's table.
struct PadRegs {
  std::uint32_t slot = 0;  // 0: no pad
  std::uint32_t mux = 0;
  std::uint32_t control = 0;
  std::uint32_t alt[8] = {};
};

// The module's wiring on one board: the pads behind pins and slots, taken
// from the pad tables and the revision rewiring of the module.
class Wiring {
 public:
  Wiring(std::uint32_t variant, std::uint32_t revision);
  bool TableX() const { return table_ == 'X'; }
  char Table() const { return table_; }
  std::uint32_t PinSlot(std::uint32_t pin) const;
  PadRegs Slot(std::uint32_t slot) const;
  PadRegs Pin(std::uint32_t pin) const { return Slot(PinSlot(pin)); }

  // Which ALT carries code on pad, as the pad's entries say; -1 when none.
  // *isel_reg/*isel_value receive the select-input write the choice needs
  // (0 when none).
  int AltFor(const PadRegs& pad, std::uint32_t code, std::uint32_t* isel_reg,
             std::uint32_t* isel_value, std::uint32_t* served) const;

 private:
  char table_;
  bool rewired_;
};

// One expected step: the target's pad control (kNone: none) and the code
// selected on it; the software-input-on bit set afterwards or cleared first.
struct Expect {
  bool slot;
  std::uint32_t number;
  std::uint32_t control;
  std::uint32_t code;
  bool input_on = false;
  bool input_off_first = false;
};
inline Expect P(std::uint32_t pin, std::uint32_t control, std::uint32_t code) {
  return {false, pin, control, code};
}
inline Expect S(std::uint32_t slot, std::uint32_t control, std::uint32_t code) {
  return {true, slot, control, code};
}
inline Expect Sion(Expect e) {
  e.input_on = true;
  return e;
}
// The same control and code on each pin, in order.
std::vector<Expect> Pins(std::initializer_list<std::uint32_t> pins, std::uint32_t control,
                         std::uint32_t code);
std::vector<Expect> operator+(std::vector<Expect> a, const std::vector<Expect>& b);

// A register write of the pad multiplexer.
struct Write {
  std::uint32_t reg;
  std::uint32_t value;
  bool operator==(const Write&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Write& w);

// The writes the steps make on the board's current register state, in order,
// and the result of the last PadSetFunction.
struct Expected {
  std::vector<Write> writes;
  std::uint32_t result = 0;
};
Expected Build(const Wiring& wiring, const std::vector<Expect>& steps);

// The pad-multiplexer writes in the record since the last clear.
std::vector<Write> IomuxcWrites();
// The GPIO bank writes (plain and successful compare-exchange) since the clear.
std::vector<Write> GpioWrites();

// A board of one kind with the library attached and its database built.
class ConnectorBoard : public kestra_test::FreshBoard,
                       public ::testing::WithParamInterface<BoardKind> {
 protected:
  sim::board::BoardConfig Config() const override {
    return {GetParam().variant, GetParam().revision};
  }
  void SetUp() override;
  const Wiring& wiring() const { return *wiring_; }
  // Runs call and checks the pad-multiplexer writes against the steps; the
  // result of call must be the last step's PadSetFunction result.
  void ExpectSteps(const std::vector<Expect>& steps, const std::function<DWORD()>& call);
  // The same for a call whose result is not a PadSetFunction result.
  void ExpectWrites(const std::vector<Expect>& steps, const std::function<void()>& call);
  void ExpectNoWrites(const std::function<void()>& call);
  // The bases the library mapped, taken from the database and given back.
  void Bases(PVOID* iomuxc, PVOID* gpio);

 private:
  std::unique_ptr<Wiring> wiring_;
};

}  // namespace connector_test
