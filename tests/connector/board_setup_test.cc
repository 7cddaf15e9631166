// The board's start-up pin configuration: the whole state it leaves in the
// pad multiplexer and the GPIO banks, on every table and revision, against
// the recorded state in golden/, and the order of the steps that matter.
//
// To record the state again after a deliberate change of the tables or the
// start-up sequence, run
//   KESTRA_UPDATE_GOLDEN=1 build/default/bin/test_connector --gtest_filter='*StartupState*'
// and review the difference of tests/connector/golden/ before committing it.
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "board/memory_map.h"
#include "connector_support.h"
#include "pads/pad_names_generated.h"
#include "pads/tables_generated.h"

namespace connector_test {
namespace {

class BoardSetup : public ConnectorBoard {
 protected:
  // Runs the start-up configuration as the board's set-up caller does, on
  // the blocks the library mapped.
  void RunSetup() {
    PVOID iomuxc = nullptr, gpio = nullptr;
    Bases(&iomuxc, &gpio);
    ASSERT_NE(iomuxc, nullptr);
    ASSERT_NE(gpio, nullptr);
    sim::board::ClearRecords();
    EXPECT_EQ(InitOrvanePad(GetProcessorSkew(), iomuxc, gpio, GetModuleVersion()), 1u);
  }
  std::string GoldenPath() const {
    const char* root = std::getenv("KESTRA_SOURCE_DIR");
    return std::string(root != nullptr ? root : ".") + "/tests/connector/golden/startup_" +
           GetParam().name + ".txt";
  }
};

// Names for the record: the pad and function behind each register.
struct RegName {
  std::string text;
  const kestra::pads::PadNames* pad = nullptr;  // for mux registers
};

template <std::size_t R, std::size_t N, std::size_t S>
std::map<std::uint32_t, RegName> NamesOf(const kestra::pads::PadRow (&rows)[R],
                                         const kestra::pads::PadNames (&names)[N],
                                         const kestra::pads::InputSelectRow (&selects)[S]) {
  std::map<std::uint32_t, const kestra::pads::PadNames*> by_slot;
  for (const auto& n : names) by_slot[n.slot] = &n;
  std::map<std::uint32_t, RegName> out;
  for (const auto& r : rows) {
    const auto* n = by_slot[r.slot];
    const std::string pad = n != nullptr ? n->pad : "?";
    out[r.mux] = {"mux slot " + std::to_string(r.slot) + " " + pad, n};
    if (r.control != 0) out[r.control] = {"pad control slot " + std::to_string(r.slot) + " " + pad};
  }
  for (const auto& s : selects) {
    std::ostringstream text;
    text << "select input " << s.number << " code 0x" << std::hex << s.code;
    out[s.reg] = {text.str()};
  }
  return out;
}

std::string Describe(char table, std::uint32_t reg, std::uint32_t value) {
  static const auto names_u =
      NamesOf(kestra::pads::kRowsU, kestra::pads::kNamesU, kestra::pads::kSelectsU);
  static const auto names_q =
      NamesOf(kestra::pads::kRowsQ, kestra::pads::kNamesQ, kestra::pads::kSelectsQ);
  static const auto names_x =
      NamesOf(kestra::pads::kRowsX, kestra::pads::kNamesX, kestra::pads::kSelectsX);
  if (reg - kGpio < kGpioSize) {
    static const char* regs[] = {"DR", "GDIR"};
    const std::uint32_t offset = (reg - kGpio) % 0x4000;
    return "GPIO" + std::to_string((reg - kGpio) / 0x4000 + 1) + " " +
           (offset < 8 ? regs[offset / 4] : "?");
  }
  const auto& names = table == 'Q' ? names_q : table == 'X' ? names_x : names_u;
  auto it = names.find(reg);
  if (it == names.end()) return "?";
  std::string text = it->second.text;
  if (it->second.pad != nullptr) {
    text += " ALT" + std::to_string(value & 7) + " " + it->second.pad->alt[value & 7];
    if (value & 0x10) text += " SION";
  }
  return text;
}

// The register state the set-up leaves: every pad-multiplexer register it
// wrote, and the data and direction registers of the GPIO banks it changed.
std::map<std::uint32_t, std::uint32_t> TouchedState() {
  std::set<std::uint32_t> regs;
  for (const Write& w : IomuxcWrites()) regs.insert(w.reg);
  for (const Write& w : GpioWrites()) regs.insert(w.reg);
  std::map<std::uint32_t, std::uint32_t> out;
  for (std::uint32_t r : regs) out[r] = sim::board::Peek32(r);
  return out;
}

std::map<std::uint32_t, std::uint32_t> ReadGolden(const std::string& path) {
  std::map<std::uint32_t, std::uint32_t> out;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string reg, value;
    fields >> reg >> value;
    out[std::stoul(reg, nullptr, 16)] = std::stoul(value, nullptr, 16);
  }
  return out;
}

TEST_P(BoardSetup, StartupStateMatchesTheRecord) {
  RunSetup();
  const auto state = TouchedState();
  const std::string path = GoldenPath();
  if (std::getenv("KESTRA_UPDATE_GOLDEN") != nullptr) {
    std::ofstream out(path);
    char head[160];
    std::snprintf(head, sizeof head,
                  "# Start-up pin state of InitOrvanePad: variant 0x%08X, module version 0x%08X\n",
                  GetProcessorSkew(), GetModuleVersion());
    out << head << "# register   value       what\n";
    for (const auto& [reg, value] : state) {
      char line[64];
      std::snprintf(line, sizeof line, "0x%08X 0x%08X  ", reg, value);
      out << line << Describe(wiring().Table(), reg, value) << "\n";
    }
    GTEST_SKIP() << "recorded " << path;
  }
  const auto golden = ReadGolden(path);
  ASSERT_FALSE(golden.empty()) << "no record at " << path;
  for (const auto& [reg, value] : golden) {
    auto it = state.find(reg);
    if (it == state.end()) {
      ADD_FAILURE() << std::hex << "0x" << reg << " recorded as 0x" << value << " is not touched";
    } else if (it->second != value) {
      ADD_FAILURE() << std::hex << "0x" << reg << " is 0x" << it->second << ", recorded 0x" << value
                    << " (" << Describe(wiring().Table(), reg, value) << ")";
    }
  }
  for (const auto& [reg, value] : state) {
    if (golden.count(reg) == 0) {
      ADD_FAILURE() << std::hex << "0x" << reg << " = 0x" << value
                    << " is touched but not recorded";
    }
  }
}

TEST_P(BoardSetup, Pin87IsLowFromTheFirstStepToTheLast) {
  const PadRegs pin87 = wiring().Pin(87);
  ASSERT_NE(pin87.slot, 0u);
  RunSetup();
  const auto writes = IomuxcWrites();
  ASSERT_GE(writes.size(), 4u);
  // First its pad control and its GPIO function, last the same again.
  EXPECT_EQ(writes[0], (Write{pin87.control, 0x30B0}));
  EXPECT_EQ(writes[1].reg, pin87.mux);
  EXPECT_EQ(writes[writes.size() - 2], (Write{pin87.control, 0x30B0}));
  EXPECT_EQ(writes.back().reg, pin87.mux);
  EXPECT_EQ(writes.back().value & 7, 5u);
  // Its line becomes an output before any other GPIO change, stays low, and
  // is raised by the very last GPIO write.
  const auto gpio = GpioWrites();
  const std::uint32_t bank = (pin87.alt[5] >> 8) & 7, mask = 1u << (pin87.alt[5] >> 24);
  const std::uint32_t dr = kGpio + (bank - 1) * 0x4000;
  ASSERT_GE(gpio.size(), 2u);
  EXPECT_EQ(gpio.front().reg, dr + 4);
  EXPECT_NE(gpio.front().value & mask, 0u);
  EXPECT_EQ(gpio.back().reg, dr);
  EXPECT_NE(gpio.back().value & mask, 0u);
  for (std::size_t i = 0; i + 1 < gpio.size(); ++i) {
    if (gpio[i].reg == dr) {
      EXPECT_EQ(gpio[i].value & mask, 0u) << gpio[i];
    }
  }
}

TEST_P(BoardSetup, FamilySpecificSteps) {
  RunSetup();
  std::map<std::uint32_t, std::vector<std::uint32_t>> by_reg;
  for (const Write& w : IomuxcWrites()) by_reg[w.reg].push_back(w.value);
  const PadRegs slot180 = wiring().Slot(180);
  const PadRegs slot113 = wiring().Slot(113);
  const PadRegs pin212 = wiring().Pin(212);
  std::uint32_t unused = 0, served = 0;
  const int audio_alt = wiring().AltFor(pin212, wiring().TableX() ? 0x0045052D : 0x0045032D,
                                        &unused, &unused, &served);
  ASSERT_GE(audio_alt, 0);
  EXPECT_EQ(by_reg[pin212.mux].back() & 7, static_cast<std::uint32_t>(audio_alt));
  if (wiring().TableX()) {
    // No internal lines of the other families: slot 113 is an ordinary pad here.
    EXPECT_EQ(std::count(by_reg[slot113.control].begin(), by_reg[slot113.control].end(), 0x1F888u),
              0);
    return;
  }
  EXPECT_EQ(by_reg[slot113.control], (std::vector<std::uint32_t>{0x1F888}));
  // Slot 180 is pin 201 on later revisions and gets its pad control twice.
  const std::vector<std::uint32_t> expected_180 = GetParam().revision >= 3
                                                      ? std::vector<std::uint32_t>{0x3000, 0x13080}
                                                      : std::vector<std::uint32_t>{0x3000};
  EXPECT_EQ(by_reg[slot180.control], expected_180);
}

INSTANTIATE_TEST_SUITE_P(Boards, BoardSetup, ::testing::ValuesIn(kBoards), BoardName);

}  // namespace
}  // namespace connector_test
