// kestra feed and kestra record: inputs changed at their board times by the
// inputs' own commands' code, bad files refused before anything changes,
// and a recording fed back putting the same levels on another board.
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "board/board.h"
#include "board/codec.h"
#include "board/temperature.h"
#include "board/ttl_port.h"
#include "support/fresh_board.h"
#include "support/tool_run.h"

namespace kestra_test {
namespace {

namespace fs = std::filesystem;

class FeedTest : public ::testing::Test {
 protected:
  // The CSV sits beside the board's directory and takes its name, so a board at /tmp/b uses
  // /tmp/b/../b.csv. It stays out of the directory the tool works on, and boards with different
  // names in one parent never share a file.
  void SetUp() override {
    file_ = board_.dir() + "/../" + fs::path(board_.dir()).filename().string() + ".csv";
  }
  void TearDown() override {
    // Ends a feed that a test left running in the background. This has to come before board_ is
    // destroyed, since the member outlives TearDown and its directory goes with it.
    RunKestra(board_.dir(), "feed --stop");
    fs::remove(file_);
  }
  std::string Feed(const std::string& rows, const std::string& options = "") {
    std::ofstream(file_) << "time_ms,input,value\n" << rows;
    const ToolRun r = RunKestra(board_.dir(), "feed " + file_ + " " + options);
    last_status_ = r.status;
    return r.out;
  }
  ScopedBoard board_;
  std::string file_;
  int last_status_ = -1;
};

TEST_F(FeedTest, EveryInputReachesTheBoard) {
  const std::string out = Feed(
      "0,temperature,-12500\n"
      "0,touch,100:3000\n"
      "0,adc3,4095\n"
      "0,gpio:19,1\n"
      "0,ttl:15,1\n"
      "0,ttl:0,1\n"
      "0,supply:VDD_Core,1225\n"
      "0,supply:12,900\n");
  ASSERT_EQ(last_status_, 0) << out;
  EXPECT_EQ(sim::board::BoardTemperature(), -12500);
  EXPECT_EQ(KestraJson(board_.dir(), "touch show --json"),
            nlohmann::json::parse(R"({"pressed": true, "x": 100, "y": 3000, "pressure": 2048})"));
  EXPECT_EQ(sim::board::AuxInput(3), 4095u);
  EXPECT_EQ(KestraJson(board_.dir(), "gpio get 19 --json")["level"], 1);
  // Mask 0x8001 picks bits 15 and 0, the two lines raised above.
  EXPECT_EQ(sim::board::TtlPins() & 0x8001, 0x8001);
  const nlohmann::json rails = KestraJson(board_.dir(), "rails --json");
  // The rail fed by name is at index 1 and the rail fed as 12 is at index 12, so this covers both
  // ways to address a supply.
  EXPECT_EQ(rails[1]["delivered"], 1225);
  EXPECT_EQ(rails[12]["delivered"], 900);
  // ttl:0 is left out on purpose: its bit must still be set afterwards, because a feed changes
  // only the inputs it names.
  Feed("0,touch,up\n0,gpio:19,0\n0,ttl:15,0\n");
  ASSERT_EQ(last_status_, 0);
  EXPECT_FALSE(KestraJson(board_.dir(), "touch show --json")["pressed"].get<bool>());
  EXPECT_EQ(KestraJson(board_.dir(), "gpio get 19 --json")["level"], 0);
  EXPECT_EQ(sim::board::TtlPins() & 0x8001, 0x0001);
}

TEST_F(FeedTest, RowsComeAtTheirBoardTimes) {
  // A minute of board time passes in well under a second of real time.
  sim::board::SetTimeScale(200);
  const std::uint64_t start = sim::board::NowMicroseconds();
  const std::string out = Feed("0,adc0,1\n60000,adc0,2\n", "--background");
  ASSERT_EQ(last_status_, 0) << out;
  // Stays 0 unless the loop sees the value 1 before the value 2, so it tells two separate changes
  // from two rows applied together.
  std::uint64_t first = 0;
  while (sim::board::AuxInput(0) != 2) {
    if (first == 0 && sim::board::AuxInput(0) == 1) first = sim::board::NowMicroseconds();
    ::usleep(200);
  }
  const std::uint64_t second = sim::board::NowMicroseconds();
  EXPECT_NE(first, 0u) << "the row at 0 came with the one at 60000";
  // Only a lower bound: second is read after the change was noticed, so it can be late but must
  // not be early. The row's 60000 ms are 60000000 microseconds.
  EXPECT_GE(second - start, 60000000u);
  // A feed in the foreground returns after its last row.
  sim::board::SetTimeScale(1000);
  const std::uint64_t before = sim::board::NowMicroseconds();
  Feed("0,adc1,5\n30000,adc1,6\n");
  EXPECT_EQ(last_status_, 0);
  EXPECT_GE(sim::board::NowMicroseconds() - before, 30000000u);
  // Read once without polling, so the last row must have been applied by the time the command
  // returned.
  EXPECT_EQ(sim::board::AuxInput(1), 6u);
}

TEST_F(FeedTest, BadRowsAreRefusedBeforeAnyIsApplied) {
  struct Case {
    const char* row;
    const char* why;
  };
  const Case cases[] = {
      {"5,wind,3", ":3: unknown input 'wind'"},
      {"4,adc0,1", ":3: time 4 goes back before 5"},
      {"6,temperature,1000001", ":3: '1000001' is out of range"},
      {"6,touch,4096:0", ":3: '4096:0' is out of range"},
      {"6,touch,down", ":3: 'down' is out of range"},
      {"6,adc4,1", ":3: unknown input 'adc4'"},
      {"6,adc0,-1", ":3: '-1' is out of range"},
      {"6,gpio:19,2", ":3: '2' is out of range"},
      {"6,gpio:1,1", ":3: pin 1 has no GPIO"},
      {"6,ttl:16,1", ":3: unknown input 'ttl:16'"},
      {"6,supply:VDD_NONE,1000", ":3: unknown input 'supply:VDD_NONE'"},
      {"6,supply:1,6001", ":3: '6001' is out of range"},
      {"6,adc0", ":3: a row is time_ms,input,value"},
      {"x,adc0,1", ":3: 'x' is not a time"},
  };
  // Differs from the 30000 in the valid first row, so applying that row before the bad one is
  // found would show.
  sim::board::SetBoardTemperature(20000);
  for (const Case& c : cases) {
    const std::string out = Feed(std::string("5,temperature,30000\n") + c.row + "\n");
    EXPECT_EQ(last_status_, 2) << c.row << ": " << out;
    EXPECT_NE(out.find(file_ + c.why), std::string::npos) << c.row << ": " << out;
    EXPECT_EQ(sim::board::BoardTemperature(), 20000) << c.row;
  }
  // Written directly because Feed puts the correct header on every file.
  std::ofstream(file_) << "time,input,value\n0,adc0,1\n";
  const ToolRun header = RunKestra(board_.dir(), "feed " + file_);
  EXPECT_EQ(header.status, 2);
  EXPECT_NE(header.out.find(file_ + ":1: the header must be time_ms,input,value"),
            std::string::npos)
      << header.out;
}

// Signal 0 delivers nothing and only checks that the process exists and may be signalled. A
// process that has ended but has not been reaped still counts as alive.
bool Alive(int pid) {
  return ::kill(pid, 0) == 0;
}

TEST_F(FeedTest, BackgroundFeedStops) {
  // The second row is due after 86400000 ms, a whole day, so the feed is still waiting while the
  // test examines it.
  const std::string out = Feed("0,adc0,1\n86400000,adc0,2\n", "--background");
  ASSERT_EQ(last_status_, 0) << out;
  const std::size_t at = out.find("(pid ");
  ASSERT_NE(at, std::string::npos) << out;
  // "(pid " is five characters long, so at + 5 is where the number starts, and stoi stops at the
  // first character that is not a digit.
  const int pid = std::stoi(out.substr(at + 5));
  EXPECT_TRUE(Alive(pid));
  const std::string again = Feed("0,adc0,3\n", "--background");
  // Status 1 for a feed already running, unlike the 2 given for a bad file.
  EXPECT_EQ(last_status_, 1) << again;
  EXPECT_NE(again.find("a feed is running"), std::string::npos) << again;
  const ToolRun stop = RunKestra(board_.dir(), "feed --stop");
  EXPECT_EQ(stop.status, 0) << stop.out;
  EXPECT_NE(stop.out.find("stopped the feed"), std::string::npos) << stop.out;
  // Checked straight after the command, so --stop may return only once the process is gone.
  EXPECT_FALSE(Alive(pid));
  const ToolRun none = RunKestra(board_.dir(), "feed --stop");
  EXPECT_NE(none.out.find("no feed is running"), std::string::npos) << none.out;
}

TEST(RecordTest, RecordingFedBackGivesTheSameLevels) {
  // Both boards exist at once and are reached by directory through the tool, so it does not matter
  // which one this process is attached to.
  ScopedBoard other;
  ScopedBoard board;
  const std::string dir = board.dir();
  ASSERT_EQ(RunKestra(dir, "gpio output 19 1").status, 0);
  ASSERT_EQ(RunKestra(dir, "opp set 396000000").status, 0);
  const std::string file = dir + ".csv";
  ToolRun r = RunKestra(dir, "record " + file + " --for 50");
  ASSERT_EQ(r.status, 0) << r.out;
  std::ifstream in(file);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  // rfind with position 0 can match only at the start of the text, which makes this a prefix test:
  // the header and the GPIO row must come first.
  EXPECT_EQ(text.rfind("time_ms,input,value\n0,gpio:19,1\n", 0), 0u) << text;
  EXPECT_NE(text.find("\n0,supply:VDD_Core,"), std::string::npos) << text;
  EXPECT_NE(text.find("\n0,backlight,"), std::string::npos) << text;
  EXPECT_NE(text.find("\n0,codec:0x00,"), std::string::npos) << text;
  r = RunKestra(other.dir(), "feed " + file);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(KestraJson(other.dir(), "gpio get 19 --json")["level"], 1);
  const nlohmann::json mine = KestraJson(dir, "rails --json");
  const nlohmann::json fed = KestraJson(other.dir(), "rails --json");
  ASSERT_EQ(mine.size(), fed.size());
  for (std::size_t i = 0; i < mine.size(); ++i)
    EXPECT_EQ(fed[i]["delivered"], mine[i]["delivered"]) << i;
  fs::remove(file);
}

}  // namespace
}  // namespace kestra_test
