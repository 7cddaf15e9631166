// kestra codec, adc and touch, each run as a process of its own on the
// test's board: a new process loads the scale factors from the board's
// registry afresh, so these are also the tests of the scaling.
#include <algorithm>
#include <string>

#include "board/board.h"
#include "board/codec.h"
#include "platform/coredll.h"
#include "support/fresh_board.h"
#include "support/tool_run.h"

namespace {

using kestra_test::RunKestra;
using kestra_test::ToolRun;

// The registry's own type number for a 32-bit value, passed when SetScale stores a factor.
constexpr DWORD REG_DWORD_TYPE = 4;

class CodecToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The cold reset waits a second for the codec: a faster board clock.
    sim::board::SetTimeScale(1000);
    const ToolRun reset = Run("codec reset");
    sim::board::SetTimeScale(1);
    ASSERT_EQ(reset.status, 0) << reset.out;
    // The link's polls are microseconds of the board's clock: a faster clock
    // would shorten them below the host's time for one register access.
    sim::board::SetTimeScale(1);
  }
  void TearDown() override { sim::board::SetTimeScale(1); }

  ToolRun Run(const std::string& args) { return RunKestra(board_.dir(), args); }

  // Stores a factor under the touch key, or deletes the value when the pointer is null. It takes
  // effect in the next Run, because each tool process loads the factors afresh.
  static void SetScale(LPCWSTR name, const DWORD* factor) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"HARDWARE\\DEVICEMAP\\TOUCH", 0, nullptr, 0, 0,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    if (factor == nullptr) {
      // The result is not checked, because the value may already be absent, which is the state
      // wanted.
      RegDeleteValueW(key, name);
    } else {
      ASSERT_EQ(RegSetValueExW(key, name, 0, REG_DWORD_TYPE, reinterpret_cast<const BYTE*>(factor),
                               sizeof *factor),
                ERROR_SUCCESS);
    }
    RegCloseKey(key);
  }

  kestra_test::ScopedBoard board_;
};

TEST_F(CodecToolTest, AuxiliaryInputsReadScaledAsTheRegistrySays) {
  ASSERT_EQ(Run("adc input 0 2048").status, 0);
  EXPECT_EQ(sim::board::AuxInput(0), 2048u);
  struct Case {
    const char* what;
    bool present;
    DWORD factor;
    const char* reads;
  };
  const Case cases[] = {
      {"no value: unscaled", false, 0, "2048"},
      {"offset 100, divisor 2048", true, 0x00640800, "1124"},
      {"unit divisor", true, 0x00000400, "2048"},
      {"divisor 0: the unit divisor and the offset", true, 0x00640000, "2148"},
      {"a factor of 0: unscaled", true, 0, "2048"},
      {"divisor 512", true, 0x00000200, "4096"},
      {"a sample scaled to 0xFFFF is a reading", true, 0xF7FF0400, "65535"},
  };
  for (const Case& c : cases) {
    SetScale(u"scaleADC0", c.present ? &c.factor : nullptr);
    const ToolRun read = Run("adc read 0");
    EXPECT_EQ(read.status, 0) << c.what << ": " << read.out;
    EXPECT_EQ(read.out, std::string(c.reads) + "\n") << c.what;
  }
  // Another input keeps its own factor (none here).
  ASSERT_EQ(Run("adc input 3 300").status, 0);
  EXPECT_EQ(Run("adc read 3 --json").out, "{\"input\": 3, \"value\": 300, \"scale\": 0}\n");
}

TEST_F(CodecToolTest, ATouchPressedOnTheBoardReadsBackThroughTheLibraryScaled) {
  // The first factor has divisor 2048 and no offset, so x 1200 reads 600. The second has the unit
  // divisor and offset 16, so pressure 700 reads 716.
  const DWORD halve = 0x00000800, raise = 0x00100400;
  SetScale(u"scaleADCx", &halve);
  SetScale(u"scaleADCz", &raise);
  ASSERT_EQ(Run("touch press 1200 2900 700").status, 0);
  EXPECT_EQ(Run("touch show").out, "pressed at 1200, 2900 with pressure 700\n");
  EXPECT_EQ(Run("adc sample 0x1000 --json").out,
            "{\"code\": 4096, \"value\": 600, \"scale\": 2048}\n");
  // The codes 0 and 4 sample x as well, scaled by "scaleADCx", although the
  // library's GetCodecScale knows no factor for them.
  EXPECT_EQ(Run("adc sample 0 --json").out, "{\"code\": 0, \"value\": 600, \"scale\": 0}\n");
  // No factor is stored for y, so 2900 comes back unchanged under both of its codes.
  EXPECT_EQ(Run("adc sample 0x1001").out, "2900\n");
  EXPECT_EQ(Run("adc sample 12").out, "2900\n");
  EXPECT_EQ(Run("adc sample 0x1002").out, "716\n");
  ASSERT_EQ(Run("touch release").status, 0);
  EXPECT_FALSE(sim::board::Touch().pressed);
  EXPECT_EQ(Run("adc sample 0x1001").out, "0\n") << "nothing on the screen";
}

TEST_F(CodecToolTest, CodecRegistersAreReadWrittenAndDumped) {
  EXPECT_EQ(Run("codec get 0x7C").out, "0x574D\n");
  EXPECT_EQ(Run("codec get 0x7E --json").out, "{\"register\": 126, \"value\": 19474}\n");
  EXPECT_EQ(Run("codec set 0x02 0x0808").status, 0);
  EXPECT_EQ(sim::board::CodecRegister(0x02), 0x0808);
  EXPECT_EQ(Run("codec get 2").out, "0x0808\n");
  // A data flag that comes late still gives the register's own value.
  sim::board::SetFault(sim::board::kFaultCodecLate, true);
  const ToolRun late = Run("codec get 0x7E");
  sim::board::SetFault(sim::board::kFaultCodecLate, false);
  EXPECT_EQ(late.status, 0);
  EXPECT_EQ(late.out, "0x4C12\n");
  const ToolRun dump = Run("codec dump");
  EXPECT_EQ(dump.status, 0) << dump.out;
  EXPECT_NE(dump.out.find("0x02 0x0808\n"), std::string::npos);
  EXPECT_EQ(std::count(dump.out.begin(), dump.out.end(), '\n'), 43);
  // A reset puts the registers back to their power-on values.
  sim::board::SetTimeScale(1000);
  EXPECT_EQ(Run("codec reset").status, 0);
  sim::board::SetTimeScale(1);
  EXPECT_EQ(Run("codec get 0x02").out, "0x8000\n");
}

TEST_F(CodecToolTest, FailuresAndBadInputGiveTheirExitCodes) {
  struct Case {
    const char* args;
    int status;
  };
  // Status 2 marks arguments refused as given: an odd register, one past 0x7E, a value above 16
  // bits, an input past 3, a level above 0xFFF or a wrong argument count. Code 5 parses as a
  // number but yields no sample, hence status 1.
  const Case cases[] = {
      {"codec get 0x03", 2},       {"codec get 0x80", 2},       {"codec set 0x02 0x10000", 2},
      {"codec set 0x02", 2},       {"codec frob", 2},           {"codec reset --json", 2},
      {"adc read 4", 2},           {"adc input 4 0", 2},        {"adc input 0 0x1000", 2},
      {"adc sample 5", 1},         {"touch press 1", 2},        {"touch press 1 2 3 4", 2},
      {"touch press 0x1000 2", 2}, {"touch release --json", 2}, {"touch", 2},
  };
  for (const Case& c : cases) EXPECT_EQ(Run(c.args).status, c.status) << c.args;

  // The fault is set on the board that the tool process uses, and cleared straight after the run
  // so that it cannot reach the next command.
  sim::board::SetFault(sim::board::kFaultCodecSilent, true);
  const ToolRun silent = Run("codec get 0x7C");
  sim::board::SetFault(sim::board::kFaultCodecSilent, false);
  EXPECT_EQ(silent.status, 1);
  EXPECT_NE(silent.out.find("does not answer"), std::string::npos) << silent.out;

  sim::board::SetFault(sim::board::kFaultConversionStuck, true);
  // The faster clock shortens the wait for a conversion that never ends. TearDown puts the scale
  // back.
  sim::board::SetTimeScale(200);
  const ToolRun stuck = Run("adc read 0");
  sim::board::SetFault(sim::board::kFaultConversionStuck, false);
  EXPECT_EQ(stuck.status, 1);
  EXPECT_NE(stuck.out.find("no reading"), std::string::npos) << stuck.out;
}

// This stays outside CodecToolTest because that fixture's SetUp resets the codec, which would
// remove the state under test.
TEST(CodecToolNeverReset, ACodecNeverResetSaysHowToBringItUp) {
  kestra_test::ScopedBoard board;
  const ToolRun get = RunKestra(board.dir(), "codec get 0x7C");
  EXPECT_EQ(get.status, 1);
  EXPECT_NE(get.out.find("kestra codec reset"), std::string::npos) << get.out;
}

}  // namespace
