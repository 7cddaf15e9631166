// Sampling the touch digitiser's ADC: channel codes, conversions, the
// agreement of two conversions, digitiser control 2 and its restoring, and
// conversions that never end.
#include "ac97_fixture.h"
#include "platform/coredll.h"

namespace {

using namespace sim::board;  // the fault bits
using kestra_test::Ac97Test;
using kestra_test::Commands;
using kestra_test::Exchanges;

struct Fault {
  explicit Fault(std::uint64_t f) : fault(f) { SetFault(fault, true); }
  ~Fault() { SetFault(fault, false); }
  std::uint64_t fault;
};

int Conversions() {
  int n = 0;
  for (const auto& c : Exchanges()) n += c.write && c.reg == 0x76 && (c.value & 0x8000) != 0;
  return n;
}

// The commands to codec register reg that got through, as "R" or "W=value".
std::vector<std::string> ExchangesOf(DWORD reg) {
  std::vector<std::string> out;
  for (const auto& c : Exchanges()) {
    if (c.reg != reg) continue;
    out.push_back(c.write ? "W=" + std::to_string(c.value) : "R");
  }
  return out;
}

class AdcTest : public Ac97Test {
 protected:
  void SetUp() override {
    Ac97Test::SetUp();
    // The link's polls are microseconds of the board's clock, which a faster
    // clock would shorten below the host's time for one register access.
    SetTimeScale(1);
    ClearRecords();
  }
  void TearDown() override {
    SetTimeScale(1);
    ReleaseTouch();
    Ac97Test::TearDown();
  }
};

TEST_F(AdcTest, ChannelCodesSelectTheTouchCoordinatesAndTheAuxiliaryInputs) {
  PressTouch(1200, 2900, 700);
  for (unsigned n = 0; n < kAuxInputs; ++n) SetAuxInput(n, 100 + n * 1000);
  struct Case {
    DWORD code;
    WORD raw;
  };
  const Case cases[] = {{0, 1200},  {4, 1200},      {0x1000, 1200}, {8, 2900},
                        {12, 2900}, {0x1001, 2900}, {0x1002, 700},  {16, 100},
                        {20, 1100}, {24, 2100},     {28, 3100}};
  ASSERT_EQ(Ac97Lock(), 1u);
  for (const Case& c : cases) {
    WORD result = 0;
    EXPECT_EQ(ADC_Sample(&result, c.code, 1), 1) << c.code;
    EXPECT_EQ(result, c.raw) << c.code;
  }
  Ac97Unlock();
  // ADC_Read takes the auxiliary input number; any other reads input 0.
  EXPECT_EQ(ADC_Read(2), 2100u);
  EXPECT_EQ(ADC_Read(4), 100u);
  EXPECT_EQ(ADC_Read(3), 3100u);
}

TEST_F(AdcTest, ACodeNotInTheTableIsRefusedAndTheResultLeftAlone) {
  for (DWORD code : {5u, 32u, 0x1003u, 0xFFFFFFFFu}) {
    WORD result = 0xABCD;
    EXPECT_EQ(ADC_Sample(&result, code, 1), -1) << code;
    EXPECT_EQ(result, 0xABCD);
  }
  EXPECT_TRUE(Commands().empty());
}

TEST_F(AdcTest, TwoConversionsMustAgreeWithinFifty) {
  SetAuxInput(1, 1000);
  Fault jitter(kFaultConversionJitter);
  SetConversionJitter(49);
  EXPECT_EQ(ADC_Read(1), 1049u);  // the second of the pair is taken
  EXPECT_EQ(Conversions(), 2);

  // Never agreeing: five tries, and the last second conversion is taken.
  ClearRecords();
  SetConversionJitter(50);
  const DWORD value = ADC_Read(1);
  EXPECT_EQ(Conversions(), 10);
  EXPECT_EQ(value, 1050u) << "the last second conversion";
}

TEST_F(AdcTest, DigitiserControlTwoIsUsedWithItsModeBitsAndPutBack) {
  struct Case {
    WORD saved;
    DWORD during;
    WORD restored;
  };
  const Case cases[] = {{0x0000, 0xE201, 0x0001},
                        {0x0005, 0xE205, 0x0005},
                        {0x3F40, 0xE301, 0x3F41},
                        {0x00C3, 0xE203, 0x00C3},
                        {0x0020, 0xE200, 0x0020}};
  for (const Case& c : cases) {
    ASSERT_EQ(RawAC97Write(0x78, c.saved), 1u);
    ClearRecords();
    EXPECT_NE(ADC_Read(0), 0xFFFFu);
    std::vector<DWORD> writes;
    for (const auto& cmd : Exchanges()) {
      if (cmd.write && cmd.reg == 0x78) writes.push_back(cmd.value);
    }
    ASSERT_EQ(writes.size(), 3u);
    EXPECT_EQ(writes[0], c.during) << c.saved;
    EXPECT_EQ(writes[2], c.restored) << c.saved;
    EXPECT_EQ(CodecRegister(0x78), c.restored);
  }
}

// The digitiser converts as its control register 2 says: its ADC powered
// (bit 15), coordinates in pen-down mode (bit 11) only with the pen down;
// the read-back's bit 15 is the pen-down state that pen detection (bit 14,
// with a pull-up in bits 5:0) saw.
TEST_F(AdcTest, TheDigitiserFollowsItsPowerAndModeBits) {
  struct Case {
    const char* what;
    WORD control2;
    DWORD start;  // written to 0x76
    bool pressed;
    bool ends;
    WORD read_back;
  };
  const Case cases[] = {
      {"ADC off", 0x4001, 0xC000, false, false, 0},
      {"ADC on", 0x8000, 0xC000, false, true, 0x4000 | 700},
      {"pen down, detected", 0xC001, 0x9000, true, true, 0x8000 | 0x1000 | 1200},
      {"pen down, no pull-up", 0xC000, 0x9000, true, true, 0x1000 | 1200},
      {"pen down, detection off", 0x8001, 0x9000, true, true, 0x1000 | 1200},
      {"pen up", 0xC001, 0xA000, false, true, 0x2000},
      {"pen-down mode, pen up", 0xC801, 0x9000, false, false, 0},
      {"pen-down mode, pen down", 0xC801, 0xB000, true, true, 0x8000 | 0x3000 | 600},
      {"pen-down mode, an auxiliary input", 0xC801, 0xC000, false, true, 0x4000 | 700},
  };
  SetAuxInput(0, 700);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.pressed) {
      PressTouch(1200, 2900, 600);
    } else {
      ReleaseTouch();
    }
    ASSERT_EQ(RawAC97Write(0x78, c.control2), 1u);
    ASSERT_EQ(RawAC97Write(0x76, c.start), 1u);
    Sleep(2);
    EXPECT_EQ((CodecRegister(0x76) & 0x8000) == 0, c.ends);
    if (c.ends) {
      EXPECT_EQ(CodecRegister(0x7A), c.read_back);
    }
    // A conversion left waiting ends once the ADC is on and the pen down.
    ASSERT_EQ(RawAC97Write(0x78, 0xC001), 1u);
    PressTouch(1200, 2900, 600);
    Sleep(2);
    EXPECT_EQ(CodecRegister(0x76) & 0x8000, 0);
  }
}

// A digitiser whose conversions never end gives no reading: the caller's
// value is left alone, and ADC_Read reports 0xFFFF rather than an invented
// full-scale value.
TEST_F(AdcTest, ConversionsThatNeverEndGiveNoReading) {
  SetTimeScale(200);
  Fault stuck(kFaultConversionStuck);
  // The ADC and the headphone amplifier powered down: the amplifier's bit is
  // one the recovery keeps.
  ASSERT_EQ(RawAC97Write(0x26, 0x2100), 1u);
  ClearRecords();
  EXPECT_EQ(ADC_Read(0), 0xFFFFu);
  // Five tries, each a first conversion of ten attempts that never end,
  // each attempt polling ten times.
  EXPECT_EQ(Conversions(), 50);
  int polls = 0;
  for (const auto& c : Exchanges()) polls += !c.write && c.reg == 0x76;
  EXPECT_EQ(polls, 500);
  // Each attempt that timed out read the power registers; the first found
  // the ADC down and powered it up again, keeping the amplifier's bit, and
  // the others found it ready and wrote nothing.
  EXPECT_EQ(ExchangesOf(0x24), std::vector<std::string>(50, "R"));
  std::vector<std::string> power_down(50, "R");
  power_down.insert(power_down.begin() + 1, "W=" + std::to_string(0x2000));
  EXPECT_EQ(ExchangesOf(0x26), power_down);
  EXPECT_EQ(CodecRegister(0x26), 0x200F) << "powered up again";

  ASSERT_EQ(Ac97Lock(), 1u);
  WORD result = 0x4321;
  EXPECT_EQ(ADC_Sample(&result, 16, 1), 0);
  EXPECT_EQ(result, 0x4321);
  Ac97Unlock();
}

// A codec that answers nothing: the recovery cannot read the power
// registers and writes both of them 0.
TEST_F(AdcTest, ARecoveryThatCannotReadThePowerRegistersWritesThemZero) {
  SetTimeScale(1000);
  Fault silent(kFaultCodecSilent);
  ClearRecords();
  EXPECT_EQ(ADC_Read(0), 0xFFFFu);
  int cleared = 0;
  for (const auto& c : Exchanges())
    cleared += c.write && (c.reg == 0x24 || c.reg == 0x26) && c.value == 0;
  EXPECT_EQ(cleared, 100) << "both registers, after each of the fifty attempts";
  // Each register was read three times (of five attempts each) first.
  EXPECT_EQ(kestra_test::CountCommands(false, 0x24), 50 * 3 * 5);
  EXPECT_EQ(kestra_test::CountCommands(false, 0x26), 50 * 3 * 5);
}

TEST_F(AdcTest, ReadingWithoutTheLinkGivesNoValue) {
  AC97_Free();
  EXPECT_EQ(ADC_Read(0), 0xFFFFu);
  WORD result = 0x4321;
  EXPECT_EQ(ADC_Sample(&result, 16, 1), 0);
  EXPECT_EQ(result, 0x4321);
  EXPECT_EQ(AC97_Alloc(), 1u);  // for the fixture's free
}

}  // namespace
