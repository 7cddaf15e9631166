// The tool's views as a user reads them: the JSON of each command parsed,
// no value shown from hardware the library could not reach, a clock that
// does not reach the rate asked for, GPIO levels and edges, and the
// pictures rendered.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>

#include "board/board.h"
#include "board/gpio_pins.h"
#include "board/memory_map.h"
#include "support/fresh_board.h"
#include "support/tool_run.h"

namespace {

using kestra_test::ToolRun;
using nlohmann::json;

class ToolViews : public ::testing::Test {
 protected:
  ToolRun Kestra(const std::string& args) { return kestra_test::RunKestra(board_.dir(), args); }
  json Json(const std::string& args) {
    const ToolRun r = kestra_test::RunKestraStdout(board_.dir(), args);
    EXPECT_EQ(r.status, 0) << args;
    json j = json::parse(r.out, nullptr, false);
    EXPECT_FALSE(j.is_discarded()) << args << ":\n" << r.out;
    return j;
  }
  kestra_test::ScopedBoard board_;
};

TEST_F(ToolViews, EveryDataCommandPrintsJsonWithTheFieldsOfItsText) {
  const json info = Json("info --json");
  EXPECT_EQ(info["variant"], 0x6D783675u);
  EXPECT_EQ(info["variant_name"], "mx6u");
  EXPECT_EQ(info["version"], 0x07010200u);
  ASSERT_EQ(info["blocks"].size(), 5u);
  EXPECT_EQ(info["blocks"][2]["name"], "CCM");
  EXPECT_EQ(info["blocks"][2]["state"], "mapped");

  const json exports = Json("exports --json");
  ASSERT_TRUE(exports.is_array());
  bool found = false;
  for (const json& e : exports) found = found || (e["name"] == "GetModuleVersion");
  EXPECT_TRUE(found);

  const json show = Json("board show --json");
  EXPECT_EQ(show["revision"], 2);
  EXPECT_TRUE(show["faults"].empty());

  const json pins = Json("pins --json");
  EXPECT_EQ(pins["variant"], 0x6D783675u);
  ASSERT_FALSE(pins["pins"].empty());
  const json pin19 = Json("pins 19 --json");
  EXPECT_EQ(pin19["pin"], 19);
  EXPECT_NE(pin19["gpio"], nullptr);
  EXPECT_GE(pin19["functions"].size(), 2u) << pin19.dump();

  const json gpio = Json("gpio get 19 --json");
  EXPECT_EQ(gpio["pin"], 19);
  EXPECT_EQ(gpio["gpio"], pin19["gpio"]);
  EXPECT_TRUE(gpio["level"] == 0 || gpio["level"] == 1);

  const json scan = Json("i2c scan 2 --json");
  ASSERT_EQ(scan["devices"].size(), 2u);
  EXPECT_EQ(scan["devices"][0]["address"], 0x10);
  EXPECT_EQ(scan["devices"][0]["address_7bit"], 0x08);

  ASSERT_EQ(Kestra("i2c set 2 0x10 0x20 0x2B 0x2C").status, 0);
  const json get = Json("i2c get 2 0x10 0x20 2 --json");
  EXPECT_EQ(get["data"], json::array({0x2B, 0x2C}));
  const json record = Json("i2c record --json");
  ASSERT_FALSE(record.empty());
  EXPECT_EQ(record.back()["packets"][0]["address"], 0x10);

  const json trace = Json("trace --json");
  EXPECT_TRUE(trace["register_accesses"].is_array());
  EXPECT_FALSE(trace["device_requests"].empty());

  // The clock tree as a tree: the oscillator at the root, every node once.
  const json clocks = Json("clocks --json");
  std::size_t count = 0;
  std::function<void(const json&)> walk = [&](const json& n) {
    ++count;
    for (const json& c : n["children"]) walk(c);
  };
  for (const json& root : clocks) walk(root);
  EXPECT_EQ(count, 200u);
  EXPECT_EQ(clocks[0]["name"], "OSC");
  EXPECT_EQ(clocks[0]["rate"], 24000000u);
  const json cpu = Json("clock get cpu --json");
  EXPECT_GT(cpu["rate"], 0u);
}

// After a fault keeps the library from mapping a block, the commands that
// need it fail with exit 1 and name the block, printing no made-up value.
TEST_F(ToolViews, CommandsNeedingAnUnmappedBlockSayWhichAndFail) {
  const struct {
    const char* fault;
    const char* command;
    const char* block;
  } cases[] = {
      {"refuse-map:IOMUXC", "iface com1 on", "IOMUXC"},
      {"refuse-map:IOMUXC", "gpio output 19 1", "IOMUXC"},
      {"refuse-map:IOMUXC", "pins", "IOMUXC"},
      {"refuse-map:IOMUXC", "board-setup", "IOMUXC"},
      {"refuse-map:GPIO1", "gpio get 19", "GPIO"},
      {"refuse-map:CCM", "clocks", "CCM"},
      {"refuse-map:CCM", "clock get cpu", "CCM"},
      {"refuse-map:CCM", "clock set PLL2_PFD2 396000000", "CCM"},
      {"bridge-absent", "pins --json", "bridge-absent"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.fault) + ": " + c.command);
    ASSERT_EQ(Kestra(std::string("board fault ") + c.fault + " on").status, 0);
    const ToolRun out = kestra_test::RunKestraStdout(board_.dir(), c.command);
    EXPECT_EQ(out.status, 1);
    EXPECT_EQ(out.out, "");
    const ToolRun all = Kestra(c.command);
    EXPECT_NE(all.out.find(c.block), std::string::npos) << all.out;
    ASSERT_EQ(Kestra(std::string("board fault ") + c.fault + " off").status, 0);
  }
  EXPECT_EQ(Kestra("gpio output 19 1").status, 0);
}

// A rate set on a gated PFD lane is not reached: clock set says why and
// fails until clock ungate opens the lane.
TEST_F(ToolViews, ClockSetSaysWhenTheRateIsNotReached) {
  ASSERT_EQ(Kestra("clock set PLL2_PFD2 0").status, 0);
  const ToolRun gated = Kestra("clock set PLL2_PFD2 396000000");
  EXPECT_EQ(gated.status, 1) << gated.out;
  EXPECT_NE(gated.out.find("gated"), std::string::npos) << gated.out;
  EXPECT_NE(gated.out.find("kestra clock ungate PLL2_PFD2"), std::string::npos) << gated.out;
  // A rate not reached prints no rate: the message alone, on stderr.
  EXPECT_EQ(kestra_test::RunKestraStdout(board_.dir(), "clock set PLL2_PFD2 396000000").out, "");
  const json open = Json("clock ungate PLL2_PFD2 --json");
  EXPECT_EQ(open["gate"], "open");
  EXPECT_EQ(open["rate"], 396000000u);
  const ToolRun set = Kestra("clock set PLL2_PFD2 396000000");
  EXPECT_EQ(set.status, 0) << set.out;
  EXPECT_NE(set.out.find("396000000 Hz"), std::string::npos) << set.out;
  // A rate between the lane's steps is rounded, and the tool says so.
  const ToolRun near = Kestra("clock set PLL2_PFD2 400000000");
  EXPECT_EQ(near.status, 0) << near.out;
  EXPECT_NE(near.out.find("asked for 400000000 Hz"), std::string::npos) << near.out;
  // The clock tree's text shows the gate state of the lane, and one subtree.
  const ToolRun tree = Kestra("clocks PLL2");
  EXPECT_EQ(tree.out.rfind("NODE (INDEX)", 0), 0u) << tree.out;
  EXPECT_NE(tree.out.find("PLL2_PFD2 (5)"), std::string::npos) << tree.out;
  EXPECT_NE(tree.out.find("open"), std::string::npos) << tree.out;
  EXPECT_EQ(tree.out.find("OSC (0)"), std::string::npos) << tree.out;
}

TEST_F(ToolViews, GpioLevelsActiveLowAndEdges) {
  ASSERT_EQ(Kestra("gpio output 19 1").status, 0);
  EXPECT_EQ(kestra_test::RunKestraStdout(board_.dir(), "gpio get 19").out, "1\n");
  EXPECT_EQ(kestra_test::RunKestraStdout(board_.dir(), "gpio get 19 --active-low").out, "0\n");
  ASSERT_EQ(Kestra("gpio set 19 1 --active-low").status, 0);
  EXPECT_EQ(kestra_test::RunKestraStdout(board_.dir(), "gpio get 19").out, "0\n");

  // An input's edges, driven from outside while the monitor waits.
  ASSERT_EQ(Kestra("gpio input 19").status, 0);
  const unsigned gpio = Json("gpio get 19 --json")["gpio"];
  sim::board::DrivePin(gpio, false);
  ToolRun monitor;
  std::thread waiter([&] {
    monitor =
        kestra_test::RunKestraStdout(board_.dir(), "gpio monitor 19 --count 2 --timeout 10000");
  });
  // The monitor is waiting once the line's interrupt is unmasked (and a
  // moment more for it to reach its wait).
  const std::uint32_t imr = 0x0209C000 + (gpio / 32 - 1) * 0x4000 + 0x14;
  for (int i = 0; i < 1000 && (sim::board::Peek32(imr) >> (gpio % 32) & 1) == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  sim::board::DrivePin(gpio, true);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  sim::board::DrivePin(gpio, false);
  waiter.join();
  EXPECT_EQ(monitor.status, 0) << monitor.out;
  const std::size_t rising = monitor.out.find("rising   pin 19 now 1");
  const std::size_t falling = monitor.out.find("falling  pin 19 now 0");
  EXPECT_NE(rising, std::string::npos) << monitor.out;
  EXPECT_NE(falling, std::string::npos) << monitor.out;
  EXPECT_LT(rising, falling) << monitor.out;
}

bool Have(const char* program) {
  return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The SVG renders to a PNG (so it parses) and holds every pin or node.
void ExpectRenders(const std::string& svg_path, const char* id_prefix, int first, int last) {
  const std::string svg = ReadFile(svg_path);
  for (int i = first; i <= last; ++i) {
    EXPECT_NE(svg.find(std::string("id=\"") + id_prefix + std::to_string(i) + "\""),
              std::string::npos)
        << id_prefix << i;
  }
  const std::string png = svg_path + ".png";
  ASSERT_EQ(std::system(("rsvg-convert -o " + png + " " + svg_path).c_str()), 0);
  const std::string bytes = ReadFile(png);
  ASSERT_GT(bytes.size(), 1000u);
  EXPECT_EQ(bytes.substr(1, 3), "PNG");
}

TEST_F(ToolViews, PicturesOfThePinMapAndTheClockTreeRender) {
  if (!Have("rsvg-convert") || !Have("dot")) GTEST_SKIP() << "needs librsvg2-bin and graphviz";
  ASSERT_EQ(Kestra("iface com1 on").status, 0);
  const std::string pins = board_.dir() + "/pins.svg";
  const ToolRun p = Kestra("pins --svg " + pins);
  ASSERT_EQ(p.status, 0) << p.out;
  ExpectRenders(pins, "pin-", 1, 200);
  EXPECT_NE(ReadFile(pins).find("UART2"), std::string::npos);

  ASSERT_EQ(Kestra("clock set PLL2_PFD2 0").status, 0);
  const std::string clocks = board_.dir() + "/clocks.svg";
  const ToolRun c = Kestra("clocks --svg " + clocks);
  ASSERT_EQ(c.status, 0) << c.out;
  ExpectRenders(clocks, "clock_", 0, 199);
  const ToolRun dot = kestra_test::RunKestraStdout(board_.dir(), "clocks --dot");
  EXPECT_EQ(dot.out.rfind("digraph clocks {", 0), 0u);
  EXPECT_NE(dot.out.find("PLL2_PFD2 (5)\\nPfdClock\\n0 Hz (gated)"), std::string::npos) << dot.out;
}

}  // namespace
