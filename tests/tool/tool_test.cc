// The kestra tool run as a user runs it: a separate process per command, on
// a board directory of its own or on the default board of a fresh home.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/fresh_board.h"

namespace {

struct Outcome {
  int status = -1;  // exit status; 128 + signal when killed
  bool exited = false;
  std::string out;
  std::string err;
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class ToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = kestra_test::TempDirectory("tool");
    board_ = home_ + "/board";
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(home_, ec);
  }

  // Runs kestra with args; the environment has no $KESTRA_BOARD (unless
  // given in env) and a home of its own, so the default board is fresh.
  Outcome Kestra(const std::vector<std::string>& args, const std::string& input = "",
                 const std::map<std::string, std::string>& env = {}) {
    const std::string in_path = home_ + "/stdin";
    const std::string out_path = home_ + "/stdout";
    const std::string err_path = home_ + "/stderr";
    std::ofstream(in_path, std::ios::binary) << input;
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::unsetenv("KESTRA_BOARD");
      ::setenv("HOME", home_.c_str(), 1);
      ::setenv("XDG_STATE_HOME", (home_ + "/state").c_str(), 1);
      for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
      const int in = ::open(in_path.c_str(), O_RDONLY);
      const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(in, 0);
      ::dup2(out, 1);
      ::dup2(err, 2);
      std::vector<char*> argv{const_cast<char*>(KESTRA_TOOL)};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(KESTRA_TOOL, argv.data());
      ::_exit(127);
    }
    Outcome o;
    int status = 0;
    EXPECT_EQ(::waitpid(pid, &status, 0), pid);
    o.exited = WIFEXITED(status);
    o.status = o.exited ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    o.out = ReadFile(out_path);
    o.err = ReadFile(err_path);
    return o;
  }

  // The result line of one call on the test's board; fails the test when
  // the call does not succeed.
  std::string Call(const std::vector<std::string>& words) {
    std::vector<std::string> args{"--board", board_, "call"};
    args.insert(args.end(), words.begin(), words.end());
    const Outcome o = Kestra(args);
    EXPECT_EQ(o.status, 0) << o.err;
    return o.out;
  }

  void CreateBoard(const std::vector<std::string>& options = {}) {
    std::vector<std::string> args{"board", "create", board_};
    args.insert(args.end(), options.begin(), options.end());
    const Outcome o = Kestra(args);
    ASSERT_EQ(o.status, 0) << o.err;
  }

  std::string home_;
  std::string board_;
};

TEST_F(ToolTest, DefaultBoardIsCreatedOnFirstUse) {
  const Outcome skew = Kestra({"call", "GetProcessorSkew"});
  EXPECT_EQ(skew.status, 0) << skew.err;
  EXPECT_EQ(skew.out, "0x6D783675\n");
  EXPECT_TRUE(std::filesystem::exists(home_ + "/state/kestra/board/board.bin"));

  const Outcome info = Kestra({"info"});
  EXPECT_EQ(info.status, 0) << info.err;
  EXPECT_NE(info.out.find("'mx6u' 0x6D783675"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("0x07010200"), std::string::npos) << info.out;
  for (const char* block :
       {"0x020E0000  0x01000  mapped", "0x0209C000  0x30000  mapped", "0x020C4000  0x10000  mapped",
        "0x020C8110  0x10000  mapped", "0x021BC000  0x10000  mapped"}) {
    EXPECT_NE(info.out.find(block), std::string::npos) << block << "\n" << info.out;
  }
}

TEST_F(ToolTest, RevisionOfACreatedBoardGivesTheModuleVersion) {
  const std::pair<const char*, const char*> cases[] = {
      {"1", "0x07010100\n"}, {"2", "0x07010200\n"}, {"3", "0x07010300\n"}};
  for (const auto& [revision, version] : cases) {
    SCOPED_TRACE(revision);
    CreateBoard({"--revision", revision, "--force"});
    EXPECT_EQ(Call({"@235"}), version);
    EXPECT_EQ(Call({"GetModuleVersion"}), version);
  }
  // $KESTRA_BOARD chooses the board when --board is not given.
  const Outcome o = Kestra({"call", "@235"}, "", {{"KESTRA_BOARD", board_}});
  EXPECT_EQ(o.out, "0x07010300\n") << o.err;
}

TEST_F(ToolTest, VariantOfACreatedBoardReachesTheLibrary) {
  CreateBoard({"--variant", "mx6x"});
  EXPECT_EQ(Call({"GetProcessorSkew"}), "0x6D783678\n");
  const std::pair<const char*, const char*> cases[] = {
      {"mx6q", "0x6D783671\n"}, {"mx6d", "0x6D783664\n"}, {"0x12345678", "0x12345678\n"}};
  for (const auto& [variant, skew] : cases) {
    SCOPED_TRACE(variant);
    CreateBoard({"--variant", variant, "--force"});
    EXPECT_EQ(Call({"@236"}), skew);
  }
}

TEST_F(ToolTest, ForceCreatesABoardAnew) {
  CreateBoard();
  EXPECT_EQ(Call({"IoWriteU32", "0x021BC010", "0xCAFEF00D"}), "0x00000001\n");
  std::ofstream(board_ + "/left.txt") << "of the old board";
  std::ofstream(home_ + "/provision.reg") << "REGEDIT4\n";
  CreateBoard({"--force", "--revision", "1", "--reg", home_ + "/provision.reg"});
  EXPECT_FALSE(std::filesystem::exists(board_ + "/left.txt"));
  EXPECT_EQ(Call({"IoReadU32", "0x021BC010"}), "0x00000000\n");
  EXPECT_EQ(Call({"@235"}), "0x07010100\n");
}

TEST_F(ToolTest, BoardStateCarriesAcrossRunsAndShowsInTheRecords) {
  CreateBoard();
  EXPECT_EQ(Call({"IoWriteU32", "0x021BC010", "0xCAFEF00D"}), "0x00000001\n");
  EXPECT_EQ(Call({"IoReadU32", "0x021BC010"}), "0xCAFEF00D\n");
  EXPECT_EQ(Call({"IoReadU16", "0x021BC010"}), "0x0000F00D\n");

  const Outcome trace = Kestra({"--board", board_, "trace", "--requests", "--clear"});
  EXPECT_EQ(trace.status, 0) << trace.err;
  EXPECT_NE(trace.out.find("code 0xB0040018 in  12 out   4 result 1"), std::string::npos)
      << trace.out;
  const Outcome cleared = Kestra({"--board", board_, "trace"});
  EXPECT_EQ(cleared.out, "register accesses: 0\ndevice requests: 0\n");
}

// Each command is a process of its own: the accesses of a later one come
// after those of an earlier one in the trace, though they touch another
// block and the earlier one made many more.
TEST_F(ToolTest, TraceShowsTheAccessesOfSeveralProcessesInTheOrderMade) {
  CreateBoard();
  const std::string script = home_ + "/writes.txt";
  {
    std::ofstream out(script);
    for (int i = 1; i <= 20; ++i) out << "IoWriteU32 0x10000000 " << i << "\n";
  }
  ASSERT_EQ(Kestra({"--board", board_, "trace", "--clear"}).status, 0);
  const Outcome run = Kestra({"--board", board_, "run", script});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Call({"IoWriteU32", "0x021BC010", "21"}), "0x00000001\n");
  const Outcome trace = Kestra({"--board", board_, "trace", "--registers"});
  ASSERT_EQ(trace.status, 0) << trace.err;
  std::istringstream lines(trace.out);
  std::string line;
  std::vector<unsigned long> values;
  unsigned long last_clock = 0;
  while (std::getline(lines, line)) {
    unsigned long clock = 0, value = 0;
    char kind[16] = {};
    if (std::sscanf(line.c_str(), "%lu %15s %*s %*s %*u 0x%lx", &clock, kind, &value) != 3) {
      continue;
    }
    EXPECT_GT(clock, last_clock) << line;
    last_clock = clock;
    if (std::string(kind) == "write") values.push_back(value);
  }
  std::vector<unsigned long> made;
  for (unsigned long i = 1; i <= 21; ++i) made.push_back(i);
  EXPECT_EQ(values, made) << trace.out;
}

TEST_F(ToolTest, RunKeepsOneProcessFromLineToLine) {
  CreateBoard();
  // Physical memory allocated in one line is freed through its address in
  // the next: the address is only valid in the process that made it.
  const std::string script =
      "# allocate and free in one process\n"
      "\n"
      "OEM_AllocPhysMem 0x1000 4 0 0 out\n"
      "   OEM_FreePhysMem $\n"
      "OEM_LoadIntChainHandler \"a chain.dll\" Handler 3\n"
      "IoReadU8 0x021BC660\n";
  const Outcome o = Kestra({"--board", board_, "run", "-"}, script);
  EXPECT_EQ(o.status, 0) << o.err;
  std::istringstream lines(o.out);
  std::string alloc, freed, chain, fuse, extra;
  std::getline(lines, alloc);
  std::getline(lines, freed);
  std::getline(lines, chain);
  std::getline(lines, fuse);
  EXPECT_FALSE(std::getline(lines, extra)) << o.out;
  EXPECT_NE(alloc.rfind("0x", 0), std::string::npos) << alloc;
  EXPECT_EQ(alloc.substr(alloc.find(' ')), " 0x13000000");  // the physical address written
  EXPECT_EQ(freed, "0x00000001");
  EXPECT_NE(chain, "0x00000000");
  EXPECT_EQ(fuse, "0x00000002");

  // In a process of its own the same address means nothing.
  EXPECT_EQ(Call({"OEM_FreePhysMem", alloc.substr(0, alloc.find(' '))}), "0x00000000\n");

  // The same lines from a file.
  std::ofstream(home_ + "/script.txt") << "GetModuleVersion\n@236\n";
  const Outcome f = Kestra({"--board", board_, "run", home_ + "/script.txt"});
  EXPECT_EQ(f.out, "0x07010200\n0x6D783675\n") << f.err;
}

TEST_F(ToolTest, FaultsSwitchedOnTheBoardReachTheLibrary) {
  CreateBoard({"--revision", "3"});
  ASSERT_EQ(Kestra({"--board", board_, "board", "fault", "refuse-map:OCOTP", "on"}).status, 0);
  // Without the fuse block the library reports the default revision.
  EXPECT_EQ(Call({"@235"}), "0x07010200\n");
  const Outcome info = Kestra({"--board", board_, "info"});
  EXPECT_NE(info.out.find("0x021BC000  0x10000  refused"), std::string::npos) << info.out;
  const Outcome show = Kestra({"--board", board_, "board", "show"});
  EXPECT_NE(show.out.find("faults      refuse-map:OCOTP"), std::string::npos) << show.out;
  ASSERT_EQ(Kestra({"--board", board_, "board", "fault", "refuse-map:OCOTP", "off"}).status, 0);
  EXPECT_EQ(Call({"@235"}), "0x07010300\n");

  ASSERT_EQ(Kestra({"--board", board_, "board", "fault", "bridge-absent", "on"}).status, 0);
  EXPECT_EQ(Call({"OEM_MmMapIoSpace", "0x020E0000", "0", "0x1000", "0"}), "0x00000000\n");
  EXPECT_EQ(Call({"@235"}), "0x07010200\n");
}

// One exit-code rule for every command: 2 for a usage error, 1 when the
// library or the board reported a failure, with a message naming the cause.
TEST_F(ToolTest, BadInputGivesAMessageAndTheExitCodeOfItsKind) {
  CreateBoard();
  std::filesystem::create_directories(home_ + "/junk");
  std::ofstream(home_ + "/junk/board.bin", std::ios::binary) << "not a board";
  std::filesystem::create_directories(home_ + "/full");
  std::ofstream(home_ + "/full/notes.txt") << "mine";
  const std::string b = board_;
  constexpr int kUsage = 2, kFailed = 1;
  const struct {
    std::vector<std::string> args;
    int status;
    std::string message;
  } cases[] = {
      {{"--board", b, "call", "NoSuchExport"}, kUsage, "unknown export 'NoSuchExport'"},
      {{"--board", b, "call", "@9999"}, kUsage, "no export has ordinal 9999"},
      {{"--board", b, "call", "@x"}, kUsage, "bad ordinal"},
      {{"--board", b, "call"}, kUsage, "which export"},
      {{"--board", b, "call", "IoReadU32"}, kUsage, "takes 1 argument, 0 given"},
      {{"--board", b, "call", "IoReadU32", "1", "2"}, kUsage, "takes 1 argument, 2 given"},
      {{"--board", b, "call", "IoReadU32", "12ab"}, kUsage, "not a number: '12ab'"},
      {{"--board", b, "call", "IoWriteU8", "0x021BC010", "256"}, kUsage, "does not fit in 8 bits"},
      {{"--board", b, "call", "OEM_AllocPhysMem", "1", "0", "0", "0", "buf:0"}, kUsage, "buf:N"},
      {{"--board", b, "call", "OEM_AllocPhysMem", "1", "0", "0", "0", "zz"}, kUsage, "out, buf:N"},
      {{"--board", home_ + "/nothing", "info"},
       kFailed,
       "no board in " + home_ + "/nothing (create one with: kestra board create"},
      {{"--board", home_ + "/junk", "call", "@235"}, kFailed, "board.bin is damaged"},
      {{"--board", b, "run", home_ + "/missing.txt"}, kFailed, "cannot read"},
      {{"board", "create", b}, kFailed, "already holds a board"},
      {{"board", "create", home_ + "/full"}, kFailed, "not empty"},
      {{"board", "create", home_ + "/new", "--variant", "mx7"}, kUsage, "bad variant"},
      {{"board", "create", home_ + "/new", "--revision", "4"}, kUsage, "--revision"},
      {{"board", "create", home_ + "/new", "--reg", home_ + "/none.reg"}, kFailed, "cannot read"},
      {{"board", "create"}, kUsage, "DIR is required"},
      {{"--board", b, "board", "fault", "refuse-map:NOPE", "on"}, kUsage, "no block 'NOPE'"},
      {{"--board", b, "board", "fault", "bridge-absent", "maybe"}, kUsage, "maybe"},
      {{"--board", b, "board", "fault", "bridge-absent"}, kUsage, "on or off"},
      {{"--board", b, "board", "time-scale", "0"}, kUsage, "outside 1 to"},
      {{"--board", b, "board"}, kUsage, "a command is needed: create, show"},
      {{"--board", b, "trace", "--registers", "--requests"}, kUsage, "excludes"},
      {{"--board", b, "gpio", "set", "19"}, kUsage, "LEVEL is required"},
      {{"--board", b, "gpio", "get", "19", "2"}, kUsage, "not expected"},
      {{"--board", b, "gpio", "output", "19", "2"}, kUsage, "outside 0 to 1"},
      {{"--board", b, "gpio", "get", "0"}, kUsage, "outside 1 to"},
      {{"--board", b, "gpio", "get", "0x100"}, kUsage, "pin is 1 to 255"},
      {{"--board", b, "gpio", "get", "200"}, kFailed, "has no GPIO"},
      {{"--board", b, "gpio", "monitor", "19", "--timeout", "10"}, kFailed, "no edge"},
      {{"--board", b, "i2c", "scan"}, kUsage, "BUS is required"},
      {{"--board", b, "i2c", "scan", "3"}, kUsage, "BUS"},
      {{"--board", b, "i2c", "get", "2", "0x100", "0"}, kUsage, "ADDR"},
      {{"--board", b, "i2c", "get", "2", "0x80", "0", "--7bit"}, kUsage, "7-bit address"},
      {{"--board", b, "i2c", "get", "1", "0x10", "0"}, kFailed, "no answer"},
      {{"--board", b, "clock", "get", "NOPE"}, kUsage, "no clock 'NOPE'"},
      {{"--board", b, "clock", "ungate", "PLL2"}, kUsage, "has no gate"},
      {{"--board", b, "clocks", "NOPE"}, kUsage, "no clock 'NOPE'"},
      {{"--board", b, "pins", "300"}, kUsage, "outside 1 to 213"},
      {{"--board", b, "iface", "com5", "on"}, kUsage, "com5"},
      {{"--board", b, "exports", "extra"}, kUsage, "not expected"},
      {{"--board", b, "info", "--bogus"}, kUsage, "--bogus"},
      {{"no-such-command"}, kUsage, "no-such-command"},
      {{}, kUsage, "a command is needed"},
      {{"--board"}, kUsage, "--board"},
  };
  for (const auto& c : cases) {
    std::string line;
    for (const std::string& a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    const Outcome o = Kestra(c.args);
    EXPECT_TRUE(o.exited) << "killed by signal " << o.status - 128;
    EXPECT_EQ(o.status, c.status) << o.err;
    EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
    EXPECT_EQ(o.out, "") << "a failed command prints no result";
  }
  EXPECT_FALSE(std::filesystem::exists(home_ + "/new"));
  EXPECT_TRUE(std::filesystem::exists(home_ + "/full/notes.txt"));

  // A missing board gives the same message and code through $KESTRA_BOARD.
  const Outcome env = Kestra({"call", "@235"}, "", {{"KESTRA_BOARD", home_ + "/nothing"}});
  EXPECT_EQ(env.status, kFailed);
  EXPECT_NE(env.err.find("no board in " + home_ + "/nothing (create one with: kestra board create"),
            std::string::npos)
      << env.err;
  EXPECT_FALSE(std::filesystem::exists(home_ + "/nothing"));

  // A run stops at the first bad line, after printing what went before.
  const Outcome run =
      Kestra({"--board", b, "run"}, "GetModuleVersion\nIoReadU32\nGetModuleVersion\n");
  EXPECT_EQ(run.status, kUsage);
  EXPECT_EQ(run.out, "0x07010200\n");
  EXPECT_NE(run.err.find("-:2"), std::string::npos) << run.err;
  const Outcome dollar = Kestra({"--board", b, "run"}, "OEM_MmUnmapIoSpace $ 16\n");
  EXPECT_EQ(dollar.status, kFailed);
  EXPECT_NE(dollar.err.find("previous call"), std::string::npos) << dollar.err;
}

// --board is taken anywhere on the line, before or after the command.
TEST_F(ToolTest, BoardIsTakenAnywhereOnTheLine) {
  CreateBoard({"--revision", "3"});
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--board", board_, "info"},
                                               {"info", "--board", board_},
                                               {"board", "show", "--board", board_},
                                               {"gpio", "get", "--board", board_, "19"},
                                               {"--board=" + board_, "call", "@235"}}) {
    const Outcome o = Kestra(args);
    EXPECT_EQ(o.status, 0) << args[0] << ": " << o.err;
  }
  EXPECT_NE(Kestra({"info", "--board", board_}).out.find("0x07010300"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(home_ + "/state/kestra/board"));
}

TEST_F(ToolTest, ExportsListsEveryNameOfTheTable) {
  const Outcome o = Kestra({"exports"});
  EXPECT_EQ(o.status, 0) << o.err;
  const struct {
    unsigned ordinal;
    const char* name;
  } table[] = {
#define KX(ordinal, name, ret, params) {ordinal, #ret " " #name #params},
#define KA(ordinal, alias, name) {ordinal, #alias},
#define KD(ordinal, name, type) {ordinal, #name " (data)"},
#include "exports/table.inc"
#undef KX
#undef KA
#undef KD
  };
  for (const auto& e : table) {
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "%5u  ", e.ordinal);
    EXPECT_NE(o.out.find(std::string(prefix)), std::string::npos) << e.ordinal;
    EXPECT_NE(o.out.find(e.name), std::string::npos) << e.name;
  }
  CreateBoard();
  EXPECT_EQ(Call({"KestraDllEntry", "0", "2", "null"}), "0x00000001\n");
  EXPECT_EQ(Call({"OEMUnmapIoSpace", "0", "0"}), "void\n");
}

// --help at every level: the tool, each command and each subcommand, on
// stdout with exit 0, touching no board; --version gives the project's.
TEST_F(ToolTest, EveryCommandHasHelp) {
  const std::vector<std::vector<std::string>> levels = {
      {},
      {"board"},
      {"board", "create"},
      {"board", "show"},
      {"board", "fault"},
      {"board", "export-reg"},
      {"board", "time-scale"},
      {"call"},
      {"run"},
      {"exports"},
      {"info"},
      {"trace"},
      {"pins"},
      {"gpio"},
      {"gpio", "get"},
      {"gpio", "set"},
      {"gpio", "monitor"},
      {"i2c"},
      {"i2c", "scan"},
      {"i2c", "get"},
      {"i2c", "set"},
      {"i2c", "record"},
      {"clocks"},
      {"clock"},
      {"clock", "set"},
      {"clock", "ungate"},
      {"iface"},
      {"iface", "com1"},
      {"board-setup"},
      {"completion"},
      {"rails"},
      {"opp"},
      {"opp", "set"},
      {"backlight"},
      {"backlight", "set"},
      {"power-log"},
      {"id"},
      {"id", "set-device"},
      {"reset"},
      {"watchdog"},
      {"temp"},
      {"sensor", "temperature"},
      {"ttl"},
      {"ttl", "drive"},
      {"dfio"},
      {"dfio", "read"},
      {"touch"},
      {"touch", "mask"},
      {"cursor"},
  };
  for (const auto& level : levels) {
    std::vector<std::string> args = level;
    args.push_back("--help");
    std::string line;
    for (const std::string& a : args) line += a + " ";
    SCOPED_TRACE(line);
    const Outcome o = Kestra(args);
    EXPECT_EQ(o.status, 0) << o.err;
    std::string usage = "Usage: kestra";
    for (const std::string& a : level) usage += " " + a;
    EXPECT_NE(o.out.find(usage), std::string::npos) << o.out;
    // Help after the command's own arguments is help too.
    if (level == std::vector<std::string>{"i2c", "scan"}) {
      EXPECT_EQ(Kestra({"i2c", "scan", "3", "--help"}).status, 0);
    }
  }
  const Outcome call = Kestra({"call", "--help"});
  for (const char* form : {"out", "buf:N", "hex:BYTES", "null", "text:"}) {
    EXPECT_NE(call.out.find(form), std::string::npos) << form;
  }
  // The exit-code rule is on the tool's own help.
  const Outcome top = Kestra({"--help"});
  for (const char* rule :
       {"0  done", "1  the library or the board reported a failure", "2  a usage error"}) {
    EXPECT_NE(top.out.find(rule), std::string::npos) << rule;
  }
  const Outcome version = Kestra({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, std::string("kestra ") + KESTRA_VERSION + "\n");
  EXPECT_EQ(Kestra({}).status, 2);
  // --help touches no board.
  EXPECT_FALSE(std::filesystem::exists(home_ + "/state/kestra/board"));
}

}  // namespace
