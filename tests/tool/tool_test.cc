// The kestra tool run as a user runs it: a separate process per command, on
// a board directory of its own or on the default board of a fresh home.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "support/fresh_board.h"

namespace {

// What one run of the tool left behind. Two helpers fill it differently: OnTerminal puts
// everything the terminal showed in out and leaves err empty, and Bash stores the raw value of
// std::system in status and leaves exited false, so its status is good for a comparison with 0 and
// not for reading an exit code.
struct Outcome {
  int status = -1;  // exit status; 128 + signal when killed
  // False when a signal ended the process. Check it before reading status as an exit code: 139
  // with exited false means signal 11, since 139 - 128 = 11.
  bool exited = false;
  std::string out;
  std::string err;
};

// A file that does not exist or cannot be opened gives an empty string, not an error. The polling
// loops rely on this while a started process has not made its file yet, and the man page test uses
// it to skip itself.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Gives a test its own home directory and the means to run the tool in it. The runs of one test
// share the files stdin, stdout and stderr under home_, so a second run overwrites what the first
// one printed: take the Outcome first, or move the files away while an earlier process still
// writes to them.
class ToolTest : public ::testing::Test {
 protected:
  // board_ is just a path at this point. Nothing exists there until CreateBoard runs, so tests of
  // the default board can leave it alone.
  void SetUp() override {
    home_ = kestra_test::TempDirectory("tool");
    board_ = home_ + "/board";
  }
  void TearDown() override {
    // The overload with an error code keeps a failed removal from throwing out of the teardown;
    // the result is ignored on purpose, as a leftover directory says nothing about the tool.
    std::error_code ec;
    std::filesystem::remove_all(home_, ec);
  }

  // Runs kestra with args; the environment has no $KESTRA_BOARD (unless
  // given in env) and a home of its own, so the default board is fresh.
  Outcome Kestra(const std::vector<std::string>& args, const std::string& input = "",
                 const std::map<std::string, std::string>& env = {}) {
    return Collect(Spawn(args, input, env));
  }

  // Starts kestra with args as Kestra does, without waiting for it.
  pid_t Spawn(const std::vector<std::string>& args, const std::string& input = "",
              const std::map<std::string, std::string>& env = {}) {
    // Input goes through a file and not a pipe, so the parent needs no second loop to feed the
    // child: half a megabyte of firmware is on disk before the child starts, and a tool that reads
    // none of it blocks nobody.
    const std::string in_path = home_ + "/stdin";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file. That must happen before the fork, or the child could read a shorter input.
    std::ofstream(in_path, std::ios::binary) << input;
    const pid_t pid = ::fork();
    // From here to the closing brace runs in the child. It must end in execv or _exit: returning
    // would leave a second copy of the test program running the remaining tests. When the tool
    // cannot be executed the child exits with 127, which no test here expects.
    if (pid == 0) {
      ::unsetenv("KESTRA_BOARD");
      ::setenv("HOME", home_.c_str(), 1);
      ::setenv("XDG_STATE_HOME", (home_ + "/state").c_str(), 1);
      // Applied after the unsetenv and setenv calls above, so a test can put KESTRA_BOARD back or
      // replace the home directories through env.
      for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
      const int in = ::open(in_path.c_str(), O_RDONLY);
      // The output files are opened and emptied by the child, some time after Spawn has returned
      // in the parent. Whoever polls them right after Spawn may therefore still see the text of
      // the previous run.
      const int out = ::open(OutPath().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int err = ::open(ErrPath().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(in, 0);
      ::dup2(out, 1);
      ::dup2(err, 2);
      // By convention the first element is the program's own path. The remaining pointers refer to
      // the strings in args, which stay alive because nothing returns between here and execv.
      std::vector<char*> argv{const_cast<char*>(KESTRA_TOOL)};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      // execv finds the end of the list by this null pointer, as it is given no count.
      argv.push_back(nullptr);
      ::execv(KESTRA_TOOL, argv.data());
      ::_exit(127);
    }
    return pid;
  }

  // Waits for a kestra started by Spawn and takes what it printed.
  Outcome Collect(pid_t pid) {
    Outcome o;
    int status = 0;
    // The files are read further down only after this wait has returned, when the tool has ended
    // and can write no more. A pid can be collected once; a test that waits by itself must not
    // call Collect as well.
    EXPECT_EQ(::waitpid(pid, &status, 0), pid);
    o.exited = WIFEXITED(status);
    // The two macros are valid for one kind of end each, hence the choice. An exit with 2 gives 2,
    // and an end by SIGTERM (15) gives 128 + 15 = 143, as a shell reports it.
    o.status = o.exited ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    o.out = ReadFile(OutPath());
    o.err = ReadFile(ErrPath());
    return o;
  }

  // Public to the tests as a path because some of them poll the file while the process is still
  // running, or move it away.
  std::string OutPath() const { return home_ + "/stdout"; }
  std::string ErrPath() const { return home_ + "/stderr"; }

  // The result line of one call on the test's board; fails the test when
  // the call does not succeed.
  std::string Call(const std::vector<std::string>& words) {
    // Needs a board at board_, so CreateBoard comes first. The returned text keeps its final
    // newline, which is why the expected values in the tests end in one.
    std::vector<std::string> args{"--board", board_, "call"};
    args.insert(args.end(), words.begin(), words.end());
    const Outcome o = Kestra(args);
    // A non-fatal check, because gtest's ASSERT macros cannot be used in a function that returns a
    // value. After a failure the caller still gets whatever was printed.
    EXPECT_EQ(o.status, 0) << o.err;
    return o.out;
  }

  // The options follow the directory on the command line. Calling this a second time in one test
  // needs \"--force\" among them, since creating a board where one exists is refused.
  void CreateBoard(const std::vector<std::string>& options = {}) {
    std::vector<std::string> args{"board", "create", board_};
    args.insert(args.end(), options.begin(), options.end());
    const Outcome o = Kestra(args);
    // ASSERT leaves this helper, not the test that called it; the calling test carries on with its
    // next statement.
    ASSERT_EQ(o.status, 0) << o.err;
  }

  std::string home_;
  std::string board_;
};

TEST_F(ToolTest, DefaultBoardIsCreatedOnFirstUse) {
  // Neither --board nor KESTRA_BOARD is given here, so the tool falls back on its default place,
  // which Spawn has moved to home_/state through XDG_STATE_HOME. The path checked below follows
  // from that.
  const Outcome skew = Kestra({"call", "GetProcessorSkew"});
  EXPECT_EQ(skew.status, 0) << skew.err;
  EXPECT_EQ(skew.out, "0x6D783675\n");
  EXPECT_TRUE(std::filesystem::exists(home_ + "/state/kestra/board/board.bin"));

  // A second process on the same default board: it has to find the one the first command made,
  // with the same processor and the default module version 0x07010200.
  const Outcome info = Kestra({"info"});
  EXPECT_EQ(info.status, 0) << info.err;
  EXPECT_NE(info.out.find("'mx6u' 0x6D783675"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("0x07010200"), std::string::npos) << info.out;
  // One row per register block the library maps: physical base, size and state. The spacing is
  // part of the expected text, so a change of column widths in the tool shows up here.
  for (const char* block :
       {"0x020E0000  0x01000  mapped", "0x0209C000  0x30000  mapped", "0x020C4000  0x10000  mapped",
        "0x020C8110  0x10000  mapped", "0x021BC000  0x10000  mapped"}) {
    EXPECT_NE(info.out.find(block), std::string::npos) << block << "\n" << info.out;
  }
}

TEST_F(ToolTest, RevisionOfACreatedBoardGivesTheModuleVersion) {
  // The revision lands in the second lowest byte of the version: revision 3 gives 0x07010300.
  const std::pair<const char*, const char*> cases[] = {
      {"1", "0x07010100\n"}, {"2", "0x07010200\n"}, {"3", "0x07010300\n"}};
  for (const auto& [revision, version] : cases) {
    SCOPED_TRACE(revision);
    // The loop reuses one path, so from the second round on a board is already there and creation
    // needs --force.
    CreateBoard({"--revision", revision, "--force"});
    // The same export asked by ordinal and by name, which covers both ways the tool looks one up.
    EXPECT_EQ(Call({"@235"}), version);
    EXPECT_EQ(Call({"GetModuleVersion"}), version);
  }
  // $KESTRA_BOARD chooses the board when --board is not given.
  const Outcome o = Kestra({"call", "@235"}, "", {{"KESTRA_BOARD", board_}});
  EXPECT_EQ(o.out, "0x07010300\n") << o.err;
}

TEST_F(ToolTest, VariantOfACreatedBoardReachesTheLibrary) {
  CreateBoard({"--variant", "mx6x"});
  // The result is the variant's name as four ASCII bytes, highest first: 'm' 0x6D, 'x' 0x78, '6'
  // 0x36, 'x' 0x78 make 0x6D783678. Only the last byte differs among the named variants.
  EXPECT_EQ(Call({"GetProcessorSkew"}), "0x6D783678\n");
  // The last case gives a number in place of a name; it must reach the library unchanged, so the
  // value is one that spells no variant.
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
  // Gives the old board a state that can be recognised: a changed register here, and a stray file
  // in the next statement. Both have to be gone after the forced creation.
  EXPECT_EQ(Call({"IoWriteU32", "0x021BC010", "0xCAFEF00D"}), "0x00000001\n");
  std::ofstream(board_ + "/left.txt") << "of the old board";
  // Kept in home_ and not in board_, because creation with --force clears the board directory. The
  // file holds just the header line, so it also shows that a registry file without keys is
  // accepted.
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
  // A 16-bit read at the same address gives the low half of the word, 0xF00D of 0xCAFEF00D, and is
  // still printed with eight digits.
  EXPECT_EQ(Call({"IoReadU16", "0x021BC010"}), "0x0000F00D\n");

  // With --clear the command first prints the records and then empties them: this run must still
  // show the request, and the next one must count none.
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
    // The inner block closes the stream at its end, so the script is complete on disk before the
    // tool opens it.
    std::ofstream out(script);
    // The written values number the writes: 1 to 20 come from one process and 21 from the next, at
    // an address of another block. The trace can then be compared with a plain count.
    for (int i = 1; i <= 20; ++i) out << "IoWriteU32 0x10000000 " << i << "\n";
  }
  // Drops whatever is already recorded, so that the writes found later are the ones this test
  // makes.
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
    // Takes the clock, the kind of access and the value; the fields marked with a star are skipped
    // and do not count, so a full match returns 3. Headings and other rows fall short of that and
    // are passed over. The width 15 leaves room in kind for the terminating zero.
    if (std::sscanf(line.c_str(), "%lu %15s %*s %*s %*u 0x%lx", &clock, kind, &value) != 3) {
      continue;
    }
    // Strictly greater, so two accesses with the same clock fail as well, across the border
    // between the processes too. As last_clock starts at 0, the first clock must be at least 1.
    EXPECT_GT(clock, last_clock) << line;
    last_clock = clock;
    // Accesses of other kinds take part in the clock check above but not in the list of values,
    // which is about the writes the test asked for.
    if (std::string(kind) == "write") values.push_back(value);
  }
  std::vector<unsigned long> made;
  for (unsigned long i = 1; i <= 21; ++i) made.push_back(i);
  // Comparing the whole lists catches a lost, doubled or swapped write at once.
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
  // Six lines go in and four results come out: the comment and the blank line print nothing. $
  // stands for the result of the call before, here the address that OEM_AllocPhysMem returned, and
  // the quotes keep a name with a space together as one argument.
  const Outcome o = Kestra({"--board", board_, "run", "-"}, script);
  EXPECT_EQ(o.status, 0) << o.err;
  std::istringstream lines(o.out);
  std::string alloc, freed, chain, fuse, extra;
  std::getline(lines, alloc);
  std::getline(lines, freed);
  std::getline(lines, chain);
  std::getline(lines, fuse);
  // A fifth line would mean that the comment or the blank line was answered, or that a call
  // printed more than one line.
  EXPECT_FALSE(std::getline(lines, extra)) << o.out;
  // rfind with position 0 can match at the very start only, which makes it a test for a prefix.
  EXPECT_NE(alloc.rfind("0x", 0), std::string::npos) << alloc;
  // The line is the result, a space, and then the value written to the \"out\" argument. Cutting
  // at the first space separates the two; the address before it differs between runs and is not
  // compared.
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
  // Revision 3 is chosen because it differs from the default: losing the fuse block then changes
  // the version from 0x07010300 to 0x07010200. With revision 2 the fault would not show.
  CreateBoard({"--revision", "3"});
  ASSERT_EQ(Kestra({"--board", board_, "board", "fault", "refuse-map:OCOTP", "on"}).status, 0);
  // Without the fuse block the library reports the default revision.
  EXPECT_EQ(Call({"@235"}), "0x07010200\n");
  const Outcome info = Kestra({"--board", board_, "info"});
  EXPECT_NE(info.out.find("0x021BC000  0x10000  refused"), std::string::npos) << info.out;
  const Outcome show = Kestra({"--board", board_, "board", "show"});
  EXPECT_NE(show.out.find("faults      refuse-map:OCOTP"), std::string::npos) << show.out;
  ASSERT_EQ(Kestra({"--board", board_, "board", "fault", "refuse-map:OCOTP", "off"}).status, 0);
  // With the switch off the real revision is back, so the fault hid the fuses and did not alter
  // the board's contents.
  EXPECT_EQ(Call({"@235"}), "0x07010300\n");

  ASSERT_EQ(Kestra({"--board", board_, "board", "fault", "bridge-absent", "on"}).status, 0);
  // Without the bridge a mapping returns 0, while the call as such still succeeds for the tool:
  // Call expects exit status 0 here. The version falls back to the default as it does without the
  // fuse block.
  EXPECT_EQ(Call({"OEM_MmMapIoSpace", "0x020E0000", "0", "0x1000", "0"}), "0x00000000\n");
  EXPECT_EQ(Call({"@235"}), "0x07010200\n");
}

// One exit-code rule for every command: 2 for a usage error, 1 when the
// library or the board reported a failure, with a message naming the cause.
TEST_F(ToolTest, BadInputGivesAMessageAndTheExitCodeOfItsKind) {
  CreateBoard();
  // Two directories that must be told apart: junk has a board.bin with wrong contents and is
  // reported as damaged, while full has no board but a user's file and must be refused as a place
  // for a new one.
  std::filesystem::create_directories(home_ + "/junk");
  std::ofstream(home_ + "/junk/board.bin", std::ios::binary) << "not a board";
  std::filesystem::create_directories(home_ + "/full");
  std::ofstream(home_ + "/full/notes.txt") << "mine";
  const std::string b = board_;
  constexpr int kUsage = 2, kFailed = 1;
  // One command line per row, with its exit status and a part of its message on stderr. All rows
  // run in order on the same board. The path home_/stdin in the table is the input file that Spawn
  // writes for each run, so it is certain to exist as a plain file.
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
      {{"--board", b, "clocks", "--dot", "--json"}, kUsage, "excludes"},
      {{"--board", b, "clocks", "--svg", "-", "--dot"}, kUsage, "excludes"},
      {{"--board", b, "clocks", "--json", "--svg", "-"}, kUsage, "excludes"},
      {{"--board", b, "pins", "--svg", "-", "--json"}, kUsage, "excludes"},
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
      // Every buffer handed to an export ends at an inaccessible page.
      {{"--board", b, "call", "Get_ImageID", "buf:2"},
       kFailed,
       "fault (the export went past the 2 bytes of argument 1)"},
      {{"--board", b, "call", "Get_ImageID", "out"}, kFailed, "went past the 1 byte of argument 1"},
      {{"--board", b, "call", "Get_ImageID", "buf:24"}, kFailed, "went past the 24 bytes"},
      {{"--board", b, "call", "Get_ImageID", "buf:63"}, kFailed, "wrote past the 63 bytes"},
      // Numbers beyond what the hardware takes are refused, never cut.
      {{"--board", b, "ttl", "set", "0x10000"}, kUsage, "'0x10000' is outside 0x0 to 0xFFFF"},
      {{"--board", b, "ttl", "setbit", "16"}, kUsage, "'16' is outside 0 to 15"},
      {{"--board", b, "ttl", "clrbit", "31"}, kUsage, "'31' is outside 0 to 15"},
      {{"--board", b, "i2c", "get", "2", "0x11", "0"},
       kUsage,
       "an 8-bit address is even, 0x00 to 0xFE; its low bit is the direction"},
      {{"--board", b, "i2c", "set", "2", "0x21", "0", "1"}, kUsage, "an 8-bit address is even"},
      // One message for a word that is no number of the range, whatever its form.
      {{"--board", b, "gpio", "get", "-5"}, kUsage, "'-5' is not a number from 1 to 255"},
      {{"--board", b, "gpio", "get", "99999999999999999999"},
       kUsage,
       "'99999999999999999999' is not a number from 1 to 255 (or 0x101 to 0x1FF, inverted) "
       "(decimal or 0x-hex)"},
      {{"--board", b, "gpio", "get", "1e3"}, kUsage, "'1e3' is not a number from 1 to 255"},
      {{"--board", b, "gpio", "get", "0"}, kUsage, "'0' is outside 1 to 255 (or 0x101 to 0x1FF"},
      {{"--board", b, "codec", "get", "0x80"}, kUsage, "'0x80' is outside 0 to 126"},
      {{"--board", home_ + "/stdin", "info"}, kFailed, "/stdin is a file, not a board directory"},
      {{"--board", b, "firmware", "update", "image", home_ + "/junk"},
       kFailed,
       "/junk is a directory"},
      {{"--board", b, "firmware", "save", "image", home_ + "/junk"},
       kFailed,
       "/junk is a directory"},
      // Standard output carries the archive or the rows: no JSON beside them.
      {{"--board", b, "board", "save", "-", "--json"}, kUsage, "--json prints on standard output"},
      {{"--board", b, "record", "-", "--for", "10", "--json"},
       kUsage,
       "--json prints on standard output"},
      // What comes on standard input is named so, not by a file of the tool's.
      {{"board", "restore", "-", home_ + "/new"}, kFailed, "standard input is not a board archive"},
      {{"--board", b, "feed", "-"}, kUsage, "-: the header time_ms,input,value is missing"},
      {{"--board", b, "feed", home_ + "/none.csv"}, kFailed, "cannot read"},
  };
  for (const auto& c : cases) {
    std::string line;
    for (const std::string& a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    const Outcome o = Kestra(c.args);
    // Checked before the status, so that a crash is reported by its signal number and not as an
    // odd exit code. This matters for the rows where an export runs past its buffer: the tool has
    // to survive that and report it.
    EXPECT_TRUE(o.exited) << "killed by signal " << o.status - 128;
    EXPECT_EQ(o.status, c.status) << o.err;
    EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
    // Results go to stdout and messages to stderr. A script that captures stdout must get nothing
    // from a command that failed.
    EXPECT_EQ(o.out, "") << "a failed command prints no result";
  }
  // Several refused commands above name this directory. None may leave it behind, so options and
  // input have to be checked before anything is created.
  EXPECT_FALSE(std::filesystem::exists(home_ + "/new"));
  EXPECT_TRUE(std::filesystem::exists(home_ + "/full/notes.txt"));
  // The help gives the range the messages name.
  EXPECT_NE(Kestra({"gpio", "get", "--help"}).out.find("1 to 255"), std::string::npos);

  // A missing board gives the same message and code through $KESTRA_BOARD.
  const Outcome env = Kestra({"call", "@235"}, "", {{"KESTRA_BOARD", home_ + "/nothing"}});
  // A missing directory is a failure (1) and not a usage error (2), whichever way it was named.
  // The last check of this group shows that a board chosen by name is not created on first use,
  // unlike the default one.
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
  // $ on the first line has no earlier result to stand for. This counts as a failure and not as a
  // usage error, as the line itself is well formed.
  EXPECT_EQ(dollar.status, kFailed);
  EXPECT_NE(dollar.err.find("previous call"), std::string::npos) << dollar.err;
}

// --board is taken anywhere on the line, before or after the command.
TEST_F(ToolTest, BoardIsTakenAnywhereOnTheLine) {
  // Revision 3 marks this board: a command that missed --board would use a fresh default one and
  // report 0x07010200 instead.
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
  // No default board came into being, so none of the forms above fell back on it.
  EXPECT_FALSE(std::filesystem::exists(home_ + "/state/kestra/board"));
}

TEST_F(ToolTest, ExportsListsEveryNameOfTheTable) {
  const Outcome o = Kestra({"exports"});
  EXPECT_EQ(o.status, 0) << o.err;
  // Built from the same table as the library's exports, so a new entry there is expected in the
  // listing without a change here. The adjacent string literals join into one: a function is
  // looked for as its type, name and parameters, an alias by its name alone, and data with \"
  // (data)\" behind the name.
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
    // The ordinal right-aligned in five columns with two spaces after it: 235 becomes two spaces,
    // \"235\" and two spaces. The spaces on the right keep 23 from matching within 235.
    std::snprintf(prefix, sizeof prefix, "%5u  ", e.ordinal);
    EXPECT_NE(o.out.find(std::string(prefix)), std::string::npos) << e.ordinal;
    EXPECT_NE(o.out.find(e.name), std::string::npos) << e.name;
  }
  CreateBoard();
  EXPECT_EQ(Call({"KestraDllEntry", "0", "2", "null"}), "0x00000001\n");
  // An export without a result prints the word \"void\" in its place, so a call still yields a
  // line.
  EXPECT_EQ(Call({"OEMUnmapIoSpace", "0", "0"}), "void\n");
}

// The list of fault switches keeps every description in one column, however
// long a name is.
TEST_F(ToolTest, FaultListKeepsOneColumn) {
  const Outcome o = Kestra({"board", "fault"});
  EXPECT_EQ(o.status, 0) << o.err;
  std::istringstream in(o.out);
  // Column 0 stands for \"not known yet\". The first line sets it and the later ones must agree; a
  // description cannot really begin there, as a name comes before it.
  std::size_t column = 0, lines = 0;
  for (std::string line; std::getline(in, line); ++lines) {
    const std::size_t name_end = line.find(' ');
    // A line without a space gives npos for name_end, and the search from there gives npos again,
    // so a name without a description fails the next check.
    const std::size_t what = line.find_first_not_of(' ', name_end);
    ASSERT_NE(what, std::string::npos) << line;
    if (column == 0) column = what;
    EXPECT_EQ(what, column) << line;
  }
  // Without a lower bound an empty list would pass, as the loop would have nothing to compare.
  EXPECT_GT(lines, 10u);
}

// --help at every level: the tool, each command and each subcommand, on
// stdout with exit 0, touching no board; --version gives the project's.
TEST_F(ToolTest, EveryCommandHasHelp) {
  // The words before --help on each line. The empty first entry is the tool itself, whose usage
  // line is plain \"Usage: kestra\".
  const std::vector<std::vector<std::string>> levels = {
      {},
      {"board"},
      {"board", "create"},
      {"board", "show"},
      {"board", "fault"},
      {"board", "export-reg"},
      {"board", "time-scale"},
      {"board", "save"},
      {"board", "restore"},
      {"feed"},
      {"record"},
      {"serve"},
      {"firmware"},
      {"firmware", "update"},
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
      {"stores"},
      {"stores", "order"},
  };
  for (const auto& level : levels) {
    std::vector<std::string> args = level;
    args.push_back("--help");
    std::string line;
    for (const std::string& a : args) line += a + " ";
    SCOPED_TRACE(line);
    const Outcome o = Kestra(args);
    EXPECT_EQ(o.status, 0) << o.err;
    // Builds the start of the expected usage line from the level: {\"board\", \"create\"} gives
    // \"Usage: kestra board create\". Help of the parent command would lack the last word and
    // fail.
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
  // No command at all is a usage error, although the same line with --help succeeds.
  EXPECT_EQ(Kestra({}).status, 2);
  // --help touches no board.
  EXPECT_FALSE(std::filesystem::exists(home_ + "/state/kestra/board"));
}

}  // namespace

namespace {

// Adds nothing to the fixture; the separate class gives these tests a suite name of their own in
// gtest.
class BoardFailureTest : public ToolTest {};

// A command whose board or library failed prints no value: it names the
// cause and exits 1, whatever else it would have shown.
TEST_F(BoardFailureTest, AFaultOfTheBoardGivesItsCauseAndNoValue) {
  CreateBoard();
  // Done while the board has no fault, since the rows below show that a codec reset fails once
  // SSI1 or AUDMUX cannot be mapped.
  ASSERT_EQ(Kestra({"--board", board_, "codec", "reset"}).status, 0);
  // One fault switch with a command that depends on it. The same fault appears with several
  // commands, also with --json, because each has to stop before it prints a value.
  const struct {
    const char* fault;
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {"codec-readback-wrong",
       {"codec", "set", "0x02", "0x0808"},
       "register 0x02 reads back 0x0809 after writing 0x0808"},
      {"backlight-absent", {"backlight", "set", "10"}, "BKL1: cannot be opened"},
      {"refuse-map:TTL", {"ttl", "get"}, "could not map TTL (the TTL port)"},
      {"refuse-map:TTL", {"ttl", "out", "--json"}, "refuse-map:TTL"},
      {"refuse-map:TTL", {"ttl", "set", "1"}, "could not map TTL"},
      {"refuse-map:SSI1", {"codec", "reset"}, "could not map SSI1"},
      {"refuse-map:SSI1", {"codec", "get", "0x7C"}, "could not map SSI1"},
      {"refuse-map:AUDMUX", {"codec", "reset"}, "could not map AUDMUX"},
      {"refuse-map:CCM", {"opp", "set", "996000000"}, "could not map CCM"},
      {"refuse-map:ANALOG", {"opp", "set", "996000000", "--json"}, "could not map ANALOG"},
  };
  for (const auto& c : cases) {
    std::string line = std::string(c.fault) + ": ";
    for (const std::string& a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    ASSERT_EQ(Kestra({"--board", board_, "board", "fault", c.fault, "on"}).status, 0);
    std::vector<std::string> args{"--board", board_};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Outcome o = Kestra(args);
    EXPECT_EQ(o.status, 1) << o.err;
    EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
    EXPECT_EQ(o.out, "") << "a failed command prints no value";
    // Switched off again before the next row. Faults are kept on the board, so otherwise they
    // would add up and a later message could come from an earlier row's fault.
    ASSERT_EQ(Kestra({"--board", board_, "board", "fault", c.fault, "off"}).status, 0);
  }
  // The same commands succeed on the sound board.
  EXPECT_EQ(Kestra({"--board", board_, "codec", "set", "0x02", "0x0808"}).status, 0);
  EXPECT_EQ(Kestra({"--board", board_, "codec", "get", "0x02"}).out, "0x0808\n");
  // The previous level is still 100 %, which shows that the refused \"backlight set 10\" in the
  // table changed nothing.
  EXPECT_EQ(Kestra({"--board", board_, "backlight", "set", "10"}).out, "previous: 100 %\n");
}

// The rails are read as the library's rails read them: a PMIC that does not
// answer or an analog block the library could not map shows as '?', and the
// command fails after the table.
TEST_F(BoardFailureTest, RailsShowWhatTheLibraryCannotRead) {
  CreateBoard();
  const Outcome sound = Kestra({"--board", board_, "rails"});
  EXPECT_EQ(sound.status, 0) << sound.err;
  // The base for the rows below: on a sound board no rail shows '?', so one that appears later
  // comes from the fault.
  EXPECT_EQ(sound.out.find('?'), std::string::npos) << sound.out;
  // The rails come from two sources, the PMIC on the I2C bus and the analog block. Each fault
  // takes away one of them, and the row names a rail that must be lost and one from the other
  // source that must stay.
  const struct {
    const char* fault;
    const char* unread;  // a rail now shown as '?'
    const char* kept;    // a rail still read
    const char* message;
  } cases[] = {
      {"pmic-absent", "1   VDD_Core", "12  VDD_ARM_CAP", "0x10 on bus 2 does not answer"},
      {"pmic-nak", "4   VDD_RAM", "13  VDD_SOC_CAP", "0x10 on bus 2 does not answer"},
      {"refuse-map:ANALOG", "12  VDD_ARM_CAP", "1   VDD_Core", "could not map ANALOG"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    ASSERT_EQ(Kestra({"--board", board_, "board", "fault", c.fault, "on"}).status, 0);
    const Outcome o = Kestra({"--board", board_, "rails"});
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
    std::istringstream lines(o.out);
    // Both begin as false, so a rail whose row is missing altogether fails the test just like one
    // with the wrong contents.
    bool unread = false, kept = false;
    for (std::string row; std::getline(lines, row);) {
      // The row is recognised by number, padding and name at its very start, so rail 1 is not
      // mistaken for rail 12. The spaces around '?' make it a column of its own.
      if (row.rfind(c.unread, 0) == 0) unread = row.find(" ? ") != std::string::npos;
      if (row.rfind(c.kept, 0) == 0) kept = row.find(" ? ") == std::string::npos;
    }
    EXPECT_TRUE(unread && kept) << o.out;
    ASSERT_EQ(Kestra({"--board", board_, "board", "fault", c.fault, "off"}).status, 0);
  }
}

// Writes show the latch at the address the library mapped, which the
// registry may move.
TEST_F(BoardFailureTest, TtlWritesShowTheLatchWhereTheLibraryWroteIt) {
  // A dword in a .reg file is hexadecimal without a prefix, so this moves the port to 0x0B000000,
  // the address expected in each output below.
  std::ofstream(home_ + "/ttl.reg")
      << "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\System\\QMV]\n\"TTLIOBase\"=dword:0B000000\n";
  CreateBoard({"--reg", home_ + "/ttl.reg"});
  const Outcome set = Kestra({"--board", board_, "ttl", "set", "0x1234"});
  EXPECT_EQ(set.status, 0) << set.err;
  EXPECT_EQ(set.out, "outputs 0x1234 (port at 0x0B000000)\n");
  // Bit 3 alone gives 1 << 3 = 8, not 0x123C: the 0x1234 set by the previous process is not part
  // of what this one writes. JSON has no hexadecimal numbers, so the address appears as 184549376,
  // which is 0x0B000000.
  const Outcome bit = Kestra({"--board", board_, "ttl", "setbit", "3", "--json"});
  EXPECT_EQ(bit.out, "{\"outputs\": 8, \"address\": 184549376}\n") << bit.err;
  EXPECT_EQ(Kestra({"--board", board_, "ttl", "clrbit", "3"}).out,
            "outputs 0x0000 (port at 0x0B000000)\n");
}

}  // namespace

namespace {

class ConventionsTest : public ToolTest {
 protected:
  // Puts the board option in front of a command. args is taken by value, so the caller's list
  // stays as it was.
  std::vector<std::string> On(std::vector<std::string> args) {
    args.insert(args.begin(), {"--board", board_});
    return args;
  }
  // Every line of out parsed as one JSON object.
  static std::vector<nlohmann::json> Lines(const std::string& out) {
    std::vector<nlohmann::json> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
      // With exceptions switched off, text that is not JSON becomes a discarded value instead of
      // ending the test. The line still counts, and a comparison with an expected value then fails
      // on it.
      lines.push_back(nlohmann::json::parse(line, nullptr, false));
    }
    return lines;
  }
};

// "-" names standard output for a file written and standard input for one
// read; no file called "-" is made.
TEST_F(ConventionsTest, DashIsTheStandardStream) {
  CreateBoard();
  const Outcome svg = Kestra(On({"pins", "--svg", "-"}));
  EXPECT_EQ(svg.status, 0) << svg.err;
  EXPECT_NE(svg.out.find("<svg"), std::string::npos);
  // The notice that a file was written must not get into the picture when stdout carries it.
  EXPECT_EQ(svg.out.find("wrote"), std::string::npos);
  // The tool inherits the test's working directory, so a file made by mistake under the name \"-\"
  // would appear here. The check is repeated near the end, after the other commands.
  EXPECT_FALSE(std::filesystem::exists("-"));
  EXPECT_EQ(Kestra(On({"board", "export-reg", "-"})).out.rfind("REGEDIT4", 0), 0u);

  const std::string moved =
      "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\System\\QMV]\n\"TTLIOBase\"=dword:0B000000\n";
  const std::string other = home_ + "/other";
  ASSERT_EQ(Kestra({"board", "create", other, "--reg", "-"}, moved).status, 0);
  EXPECT_EQ(Kestra({"--board", other, "ttl", "set", "1"}).out,
            "outputs 0x0001 (port at 0x0B000000)\n");

  // A region written from standard input and saved to standard output.
  std::string bootloader(524288, '\0');
  // Multiples of 7 cut to one byte: 0, 7, 14 and so on, with 37 * 7 = 259 giving 3. As 7 is odd,
  // each run of 256 bytes holds every byte value once, including zero and line ends, so a text
  // conversion or a cut at a zero byte would show.
  for (std::size_t i = 0; i < bootloader.size(); ++i) bootloader[i] = static_cast<char>(i * 7);
  const Outcome update = Kestra(On({"firmware", "update", "bootloader", "-"}), bootloader);
  EXPECT_EQ(update.status, 0) << update.err;
  EXPECT_EQ(update.out, "bootloader written from standard input\n");
  EXPECT_EQ(Kestra(On({"firmware", "verify", "bootloader", "-"}), bootloader).status, 0);
  const Outcome save = Kestra(On({"firmware", "save", "bootloader", "-"}));
  EXPECT_EQ(save.status, 0) << save.err;
  // Compared inside EXPECT_TRUE so that a difference prints the size and not half a megabyte of
  // binary data.
  EXPECT_TRUE(save.out == bootloader) << save.out.size() << " bytes";
  EXPECT_NE(save.err.find("saved to standard output"), std::string::npos) << save.err;

  // A board saved to standard output and restored from standard input, its
  // flash and all.
  const Outcome archive = Kestra(On({"board", "save", "-"}));
  EXPECT_EQ(archive.status, 0) << archive.err;
  EXPECT_NE(archive.err.find("to standard output"), std::string::npos) << archive.err;
  const std::string copy = home_ + "/copy";
  const Outcome restored = Kestra({"board", "restore", "-", copy}, archive.out);
  EXPECT_EQ(restored.status, 0) << restored.err;
  EXPECT_EQ(restored.out, "restored board " + copy + " from standard input\n");
  // The copy must hold the pattern written to the first board, which shows that the archive
  // includes the flash and that binary data passes both streams unharmed.
  EXPECT_EQ(Kestra({"--board", copy, "firmware", "verify", "bootloader", "-"}, bootloader).status,
            0);

  // Rows recorded to standard output and fed from standard input.
  ASSERT_EQ(Kestra(On({"gpio", "output", "19", "1"})).status, 0);
  const Outcome rows = Kestra(On({"record", "-", "--for", "10"}));
  EXPECT_EQ(rows.status, 0) << rows.err;
  // The recording opens with the state at time 0, so an input that does not change during the 10
  // ms is still in it.
  EXPECT_EQ(rows.out.rfind("time_ms,input,value\n0,gpio:19,1\n", 0), 0u) << rows.out;
  EXPECT_NE(rows.err.find("to standard output"), std::string::npos) << rows.err;
  // The copy was archived before pin 19 was made an output at level 1 on the first board; the fed
  // rows are what brings that level across.
  const Outcome fed = Kestra({"--board", copy, "feed", "-"}, rows.out);
  EXPECT_EQ(fed.status, 0) << fed.err;
  EXPECT_NE(fed.out.find(" rows of standard input\n"), std::string::npos) << fed.out;
  const Outcome level = Kestra({"--board", copy, "gpio", "get", "19"});
  EXPECT_EQ(level.out, "1\n") << level.err;
  EXPECT_FALSE(std::filesystem::exists("-"));

  const Outcome v = Kestra({"-v"});
  EXPECT_EQ(v.status, 0);
  EXPECT_EQ(v.out, std::string("kestra ") + KESTRA_VERSION + "\n");
}

// Each command that prints data prints it as JSON with --json; a run prints
// one object a line.
TEST_F(ConventionsTest, DataCommandsPrintJson) {
  CreateBoard();
  // Runs a command that must succeed and parses all of its stdout as one JSON value. Extra text
  // around it would make the result a discarded value, which matches none of the expected objects.
  const auto one = [&](const std::vector<std::string>& args) {
    const Outcome o = Kestra(On(args));
    EXPECT_EQ(o.status, 0) << args[0] << ": " << o.err;
    return nlohmann::json::parse(o.out, nullptr, false);
  };
  const nlohmann::json version = one({"call", "GetModuleVersion", "--json"});
  // The whole object is compared, so a key added to the output has to be added here too.
  EXPECT_EQ(version, nlohmann::json({{"export", "GetModuleVersion"},
                                     {"ordinal", 235},
                                     {"result", 0x07010200},
                                     {"written", nlohmann::json::array()}}));
  const nlohmann::json text = one({"call", "--json", "GetRegistryBootloaderVersion", "buf:40"});
  EXPECT_EQ(text["written"], nlohmann::json::array({"1.4.2"})) << text;
  // Text that an export wrote comes back as a string, as in the check above, and raw bytes as an
  // object with \"hex\": 64 bytes take two digits each, 128 in all.
  EXPECT_EQ(one({"call", "--json", "Get_ImageID", "buf:64"})["written"][0]["hex"]
                .get<std::string>()
                .size(),
            128u);
  EXPECT_EQ(one({"call", "--json", "OEMUnmapIoSpace", "0", "0"})["result"], nullptr);

  const Outcome run = Kestra(On({"run", "--json", "-"}), "GetModuleVersion\n@236\n");
  const auto lines = Lines(run.out);
  // Fatal, because the next lines index into the list and must not run past its end.
  ASSERT_EQ(lines.size(), 2u) << run.out;
  EXPECT_EQ(lines[0]["result"], 0x07010200);
  EXPECT_EQ(lines[1]["export"], "GetProcessorSkew");

  const nlohmann::json iface = one({"iface", "com1", "on", "--json"});
  EXPECT_NE(iface["result"], nullptr);
  ASSERT_EQ(iface["pins"].size(), 2u) << iface;
  EXPECT_EQ(iface["pins"][0],
            nlohmann::json(
                {{"pin", 33}, {"function", "UART2 RX_DATA"}, {"alt", 1}, {"was", "GPIO7 IO01"}}));
  EXPECT_EQ(one({"iface", "com1", "ex", "6", "--json"})["routed"], 0);

  const nlohmann::json output = one({"gpio", "output", "19", "1", "--json"});
  EXPECT_EQ(output["direction"], "out");
  EXPECT_EQ(output["level"], 1);
  EXPECT_EQ(one({"gpio", "set", "19", "0", "--json"})["level"], 0);
  EXPECT_EQ(one({"gpio", "input", "19", "--json"})["direction"], "in");
  EXPECT_EQ(one({"gpio", "drive", "19", "1", "--json"})["level"], 1);
  EXPECT_EQ(one({"ttl", "set", "5", "--json"}),
            nlohmann::json({{"outputs", 5}, {"address", 0x0A800000}}));

  // The setters that print what they did print it as JSON too.
  const struct {
    std::vector<std::string> args;
    nlohmann::json expected;
  } setters[] = {
      {{"board", "fault", "adc-jitter", "on", "--json"},
       {{"faults", nlohmann::json::array({"adc-jitter"})}}},
      {{"board", "time-scale", "10", "--json"}, {{"time_scale", 10}}},
      {{"dfio", "write", "0x89000000", "0x1234", "0xFFFE", "--json"},
       {{"address", 0x89000000u}, {"physical", 0x0A000000}, {"written", 2}}},
      {{"i2c", "set", "1", "0x9C", "0x01", "0x00", "--json"},
       {{"bus", 1}, {"address", 0x9C}, {"address_7bit", 0x4E}, {"register", 1}, {"written", 1}}},
      {{"id", "set-device", "4B455354524130310000000000000001", "--json"},
       {{"device_id", {{"preset", "4B45535452413031"}, {"platform", "0000000000000001"}}}}},
  };
  for (const auto& c : setters) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    EXPECT_EQ(one(c.args), c.expected);
  }

  const nlohmann::json reset = one({"reset", "--json"});
  EXPECT_EQ(reset["cause"], "software");
  EXPECT_EQ(one({"reset", "--after", "1000000", "--json"})["timeout_us"], 1500000);

  // The change of the operating point is what gives the log its events; the check for an empty
  // list below is fatal since the loop would otherwise prove nothing.
  ASSERT_EQ(Kestra(On({"opp", "set", "996000000"})).status, 0);
  const nlohmann::json log = one({"power-log", "--json"});
  ASSERT_FALSE(log["power_events"].empty());
  bool pmic = false;
  for (const nlohmann::json& e : log["power_events"]) {
    EXPECT_TRUE(e["sequence"].is_number() && e["cpu_hz"].is_number() && e["kind"].is_string()) << e;
    // Stays true once found: at least one event must be of kind \"pmic\" and carry a register
    // number. The other kinds need no register.
    pmic = pmic || (e["kind"] == "pmic" && e["register"].is_number());
  }
  EXPECT_TRUE(pmic) << log;

  // The studio's commands: the board saved and restored, rows fed and
  // recorded, a feed stopped, the address served.
  const std::string archive = home_ + "/board.tar.zst", again = home_ + "/again";
  EXPECT_EQ(one({"board", "save", archive, "--json"}),
            nlohmann::json({{"board", board_}, {"archive", archive}}));
  EXPECT_EQ(one({"board", "restore", archive, again, "--json"}),
            nlohmann::json({{"board", again}, {"archive", archive}}));
  const std::string csv = home_ + "/inputs.csv";
  std::ofstream(csv) << "time_ms,input,value\n0,adc0,5\n0,backlight,3\n";
  // Two rows are counted, so the heading is not one of them.
  EXPECT_EQ(one({"feed", csv, "--json"}),
            nlohmann::json({{"file", csv}, {"rows", 2}, {"passed", 1}}));
  // The second row lies 86400000 ms, or 24 hours, ahead. The background feed is therefore still
  // waiting for it when --stop comes, and the stop has a process to end.
  std::ofstream(csv) << "time_ms,input,value\n0,adc0,1\n86400000,adc0,2\n";
  const nlohmann::json background = one({"feed", csv, "--background", "--json"});
  ASSERT_TRUE(background["pid"].is_number()) << background;
  EXPECT_EQ(one({"feed", "--stop", "--json"}),
            nlohmann::json({{"stopped", true}, {"pid", background["pid"]}}));
  // Stopping when nothing runs is no error: the command still exits with 0 and says so through
  // false and a null pid.
  EXPECT_EQ(one({"feed", "--stop", "--json"}),
            nlohmann::json({{"stopped", false}, {"pid", nullptr}}));
  const nlohmann::json recorded = one({"record", home_ + "/out.csv", "--for", "5", "--json"});
  EXPECT_EQ(recorded["file"], home_ + "/out.csv");
  EXPECT_GT(recorded["rows"], 0);
  EXPECT_EQ(recorded["for_ms"], 5);
  // The previous command's output ends in a newline and would satisfy the wait below before the
  // server had opened its own file. With the file gone, a newline can come from the server only.
  std::filesystem::remove(OutPath());
  // Port 0 asks the system for a free port, so parallel test runs do not collide; the one chosen
  // is read from the output.
  const pid_t serve = Spawn(On({"serve", "--port", "0", "--json"}));
  // Waits for a complete line, up to 3000 times 10 ms, about 30 seconds. The server does not end
  // by itself, so there is no exit to wait for.
  for (int i = 0; i < 3000 && ReadFile(OutPath()).find('\n') == std::string::npos; ++i) {
    ::usleep(10000);
  }
  const nlohmann::json served = nlohmann::json::parse(ReadFile(OutPath()), nullptr, false);
  ::kill(serve, SIGTERM);
  // Reaps the server, so that it is gone before the teardown removes the directory it works in.
  // The outcome is not looked at.
  Collect(serve);
  ASSERT_TRUE(served["port"].is_number()) << served;
  EXPECT_GT(served["port"], 0);
  EXPECT_EQ(served["token"].get<std::string>().size(), 64u);
  EXPECT_EQ(served["address"], "http://127.0.0.1:" + served["port"].dump() +
                                   "/?token=" + served["token"].get<std::string>());
}

// The monitor says when it is armed; each edge is one JSON line written at
// once, so a monitor ended by SIGTERM keeps the edges it saw.
TEST_F(ConventionsTest, MonitorWritesEachEdgeAsItComes) {
  CreateBoard();
  // An input driven to 0 before the monitor starts fixes the starting level, so the first edge is
  // the rising one.
  ASSERT_EQ(Kestra(On({"gpio", "input", "19"})).status, 0);
  ASSERT_EQ(Kestra(On({"gpio", "drive", "19", "0"})).status, 0);
  const std::string out = OutPath(), err = ErrPath();
  const pid_t monitor = Spawn(On({"gpio", "monitor", "19", "--json"}));
  // An edge made before the monitor is armed would be lost, so the test waits up to about 30
  // seconds for its word on stderr.
  for (int i = 0; i < 3000 && ReadFile(err).find(": ready") == std::string::npos; ++i) {
    ::usleep(10000);
  }
  ASSERT_NE(ReadFile(err).find(": ready"), std::string::npos) << ReadFile(err);
  // The driving runs write their own files elsewhere: keep the monitor's.
  const std::string kept = home_ + "/monitor";
  std::filesystem::create_directories(kept);
  // Renaming does not disturb the monitor: its open descriptor refers to the file and not to the
  // name, so later edges land in the moved file.
  std::filesystem::rename(out, kept + "/out");
  // Starts the tool directly and not through Kestra, whose child would empty the stderr file the
  // monitor still has open. stdout goes to /dev/null, and the wait at the end makes one level take
  // effect before the next is driven.
  const auto drive = [&](const char* level) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 1);
      ::execl(KESTRA_TOOL, KESTRA_TOOL, "--board", board_.c_str(), "gpio", "drive", "19", level,
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
  };
  drive("1");
  drive("0");
  // Both lines must be in the file before the signal is sent. This also shows that an edge is
  // written at once and not held in a buffer until the exit.
  for (int i = 0; i < 3000 && Lines(ReadFile(kept + "/out")).size() < 2; ++i) ::usleep(10000);
  ::kill(monitor, SIGTERM);
  int status = 0;
  // Waited for directly, because Collect would read the usual stdout path and the monitor's file
  // is no longer there.
  EXPECT_EQ(::waitpid(monitor, &status, 0), monitor);
  const auto edges = Lines(ReadFile(kept + "/out"));
  ASSERT_EQ(edges.size(), 2u) << ReadFile(kept + "/out");
  EXPECT_EQ(edges[0]["edge"], "rising");
  EXPECT_EQ(edges[0]["level"], 1);
  EXPECT_EQ(edges[1]["edge"], "falling");
  EXPECT_EQ(edges[1]["pin"], 19);
  EXPECT_TRUE(edges[1]["time_us"].is_number());
}

// The completion knows the names commands take: faults, exports, clocks and
// variants.
TEST_F(ConventionsTest, CompletionCompletesNames) {
  const Outcome script = Kestra({"completion", "bash"});
  ASSERT_EQ(script.status, 0);
  std::ofstream(home_ + "/kestra.bash") << script.out;
  // An empty file is enough, as just its name is completed in the last rows of the table.
  std::ofstream(home_ + "/saved.tar.zst") << "";
  const struct {
    std::string words;
    std::string expected;
  } cases[] = {
      {"kestra board fault pmic-a", "pmic-absent"},
      {"kestra board fault refuse-map:SS", "refuse-map:SSI1"},
      {"kestra call GetModuleV", "GetModuleVersion"},
      {"kestra clock get PLL2_PFD", "PLL2_PFD0 PLL2_PFD1 PLL2_PFD2 PLL2_PFD2/2"},
      {"kestra --board dir clocks PLL3_PFD3", "PLL3_PFD3"},
      {"kestra board create dir --variant mx6", "mx6q mx6d mx6u mx6x"},
      {"kestra call GetModuleVersion GetModuleV", ""},
      {"kestra firmware update i", "image"},
      // Commands that name files complete file names.
      {"kestra board save " + home_ + "/sav", home_ + "/saved.tar.zst"},
      {"kestra --board dir feed " + home_ + "/saved", home_ + "/saved.tar.zst"},
      {"kestra firmware verify image " + home_ + "/sav", home_ + "/saved.tar.zst"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words);
    // Does by hand what bash does on the Tab key: COMP_WORDS holds the words typed, COMP_CWORD the
    // index of the one being completed, and _kestra leaves its candidates in COMPREPLY. \"kestra
    // board fault pmic-a\" has four words, so the index is 3. The echo joins the candidates with
    // spaces in the order they were offered.
    const std::string command = "bash -c 'source " + home_ + "/kestra.bash; COMP_WORDS=(" +
                                c.words +
                                "); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _kestra; "
                                "echo \"${COMPREPLY[*]}\"' > " +
                                home_ + "/reply";
    ASSERT_EQ(std::system(command.c_str()), 0);
    // The case with an empty expectation gets a bare newline from echo: after the export's name no
    // second export is offered.
    EXPECT_EQ(ReadFile(home_ + "/reply"), std::string(c.expected) + "\n");
  }
}

// The list of pins fits in 100 columns; --wide gives every column.
TEST_F(ConventionsTest, PinsFitInOneHundredColumns) {
  CreateBoard();
  const Outcome narrow = Kestra(On({"pins"}));
  ASSERT_EQ(narrow.status, 0) << narrow.err;
  std::istringstream lines(narrow.out);
  int rows = 0;
  for (std::string line; std::getline(lines, line); ++rows) EXPECT_LE(line.size(), 100u) << line;
  // Makes sure a real list was measured; the width check in the loop would pass on an empty one.
  EXPECT_GT(rows, 100);
  const Outcome wide = Kestra(On({"pins", "--wide"}));
  EXPECT_NE(wide.out.find("0x020E0258"), std::string::npos) << "the mux register of pin 19";
  EXPECT_NE(wide.out.find("CLASS"), std::string::npos);
}

// The man page gives the board, the exit status and the environment once.
TEST_F(ConventionsTest, ManPageHasOneExitStatusAndEnvironment) {
  // The page is looked for relative to the tool, in a share directory beside the one that holds
  // the program.
  const std::string page =
      ReadFile(std::filesystem::path(KESTRA_TOOL).parent_path().string() + "/../share/kestra.1");
  if (page.empty()) GTEST_SKIP() << "no man page (help2man is missing)";
  // Counts the places where text occurs. The search goes on one character after each hit, so it
  // ends when find gives npos.
  const auto count = [&](const std::string& text) {
    int n = 0;
    for (std::size_t at = page.find(text); at != std::string::npos; at = page.find(text, at + 1)) {
      ++n;
    }
    return n;
  };
  EXPECT_EQ(count(".SH \"EXIT STATUS\""), 1);
  EXPECT_EQ(count(".SH ENVIRONMENT"), 1);
  // This phrase and the next belong to the help texts. Their absence shows that the page was not
  // filled by repeating them for each command.
  EXPECT_EQ(count("Exit status, the same"), 0);
  EXPECT_EQ(count("else $KESTRA_BOARD"), 0);
  for (const char* command :
       {"gpio monitor", "board save", "board restore", "feed", "record", "serve"}) {
    // The newline closes the heading, so \"board save\" does not count a longer heading that
    // begins with the same words.
    EXPECT_EQ(count(std::string(".SS kestra ") + command + "\n"), 1) << command;
  }
}

}  // namespace

namespace {

class TerminalTest : public ConventionsTest {
 protected:
  // Runs kestra with args on a terminal of its own (standard input, output
  // and error), its files limited to file_limit bytes; out is all the
  // terminal showed.
  Outcome OnTerminal(const std::vector<std::string>& args, rlim_t file_limit = RLIM_INFINITY) {
    Outcome o;
    int terminal = -1;
    // forkpty makes a new terminal and gives it to the child as standard input, output and error.
    // The parent keeps the other end in terminal, which is why both streams arrive mixed in out.
    const pid_t pid = ::forkpty(&terminal, nullptr, nullptr, nullptr);
    // No child was started: the Outcome keeps its status of -1, which no test expects.
    if (pid < 0) return o;
    if (pid == 0) {
      ::setenv("HOME", home_.c_str(), 1);
      // An ignored signal stays ignored across execv. Without that, going past the limit would
      // kill the tool by SIGXFSZ, and it could not report the failed write.
      if (file_limit != RLIM_INFINITY) {
        // A write past the limit fails as on a full disk.
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{file_limit, file_limit};
        ::setrlimit(RLIMIT_FSIZE, &limit);
      }
      std::vector<char*> argv{const_cast<char*>(KESTRA_TOOL)};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(KESTRA_TOOL, argv.data());
      ::_exit(127);
    }
    char chunk[512];
    // Reads until the child has closed its end; Linux then reports an error here, so n is negative
    // and the loop stops. The reading has to come before the wait, since a child facing a full
    // terminal buffer would block and never exit.
    for (ssize_t n; (n = ::read(terminal, chunk, sizeof chunk)) > 0;) o.out.append(chunk, n);
    int status = 0;
    EXPECT_EQ(::waitpid(pid, &status, 0), pid);
    ::close(terminal);
    o.exited = WIFEXITED(status);
    o.status = o.exited ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return o;
  }
};

// A board archive is not written onto a terminal.
TEST_F(TerminalTest, ABoardIsNotSavedOntoATerminal) {
  CreateBoard();
  const Outcome o = OnTerminal(On({"board", "save", "-"}));
  EXPECT_EQ(o.status, 2) << o.out;
  // The message is searched for in out, where the terminal collects stderr as well.
  EXPECT_NE(o.out.find("standard output is a terminal"), std::string::npos) << o.out;
}

// On a terminal an image transfer draws its bar on stderr: bytes done of
// the total, percent and rate, as the flash disk moves them; in a pipe or a
// file it draws nothing.
TEST_F(TerminalTest, ImageTransfersShowTheirBytesOnATerminal) {
  CreateBoard();
  const std::string image = home_ + "/os.nb0";
  // 3 << 20 is 3145728 bytes, the 3.0 MiB that the bar shows as its total.
  std::ofstream(image, std::ios::binary) << std::string(3 << 20, 'k');
  const Outcome update = OnTerminal(On({"firmware", "update", "image", image}));
  const std::string& shown = update.out;
  EXPECT_EQ(update.status, 0) << shown;
  EXPECT_NE(shown.find("update image [##############################] 3.0 MiB / 3.0 MiB 100 %"),
            std::string::npos)
      << shown;
  EXPECT_NE(shown.find(" MiB/s"), std::string::npos) << shown;
  // A write the disk stops partway (the flash image's file limited to 3.25
  // MiB; the image region starts at byte 0x80400) ends the bar at the bytes
  // that reached the disk.
  const Outcome stopped = OnTerminal(On({"firmware", "update", "image", image}), 13 << 18);
  EXPECT_EQ(stopped.status, 1) << stopped.out;
  EXPECT_NE(
      stopped.out.find("update image [###########################...] 2.7 MiB / 3.0 MiB  91 %"),
      std::string::npos)
      << stopped.out;
  // The image still verifies after the stopped update, since that run wrote the same bytes over
  // the ones already there. stderr is a file here, so it must stay empty: no bar.
  const Outcome piped = Kestra(On({"firmware", "verify", "image", image}));
  EXPECT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(piped.err, "");
}

}  // namespace

namespace {

// The README's examples give what it prints, on a fresh default board.
class ReadmeTest : public ToolTest {
 protected:
  // The fenced block of the README that holds marker (without its fences).
  static std::string Block(const std::string& marker) {
    // Falls back to the working directory when the variable is not set, so the tests can be run by
    // hand from the top of the source tree.
    const char* source = std::getenv("KESTRA_SOURCE_DIR");
    const std::string readme =
        ReadFile(std::string(source != nullptr ? source : ".") + "/README.md");
    const std::size_t at = readme.find(marker);
    // An empty result means the marker is not in the README. The tests check for it first, so a
    // reworded example fails there and is not taken for an empty one.
    if (at == std::string::npos) return "";
    // Goes back from the marker to the fence that opens its block, skips the rest of that line
    // with a possible language word, and takes the text up to the next fence. The marker has to be
    // unique, or the first block that holds it is used.
    const std::size_t open = readme.rfind("```", at);
    const std::size_t body = readme.find('\n', open) + 1;
    return readme.substr(body, readme.find("```", at) - body);
  }
  // Runs text with bash in the test's home, the tool on the PATH.
  Outcome Bash(const std::string& text) {
    // set -e ends the script at the first command that fails, so a failure in the middle of an
    // example is not hidden by a later success.
    std::ofstream(home_ + "/example.sh") << "set -e\ncd " << home_ << "\n" << text;
    const std::string bin = std::filesystem::path(KESTRA_TOOL).parent_path().string();
    // The tool's directory comes first on the PATH, so the example's plain \"kestra\" is the one
    // under test. HOME and XDG_STATE_HOME lead its default board into the test's own directory.
    const std::string line = "HOME=" + home_ + " XDG_STATE_HOME=" + home_ + "/state PATH=" + bin +
                             ":$PATH KESTRA_BOARD= bash " + home_ + "/example.sh > " + home_ +
                             "/bash.out 2> " + home_ + "/bash.err";
    Outcome o;
    o.status = std::system(line.c_str());
    o.out = ReadFile(home_ + "/bash.out");
    o.err = ReadFile(home_ + "/bash.err");
    return o;
  }
};

TEST_F(ReadmeTest, TheSerialPortExampleIsWhatTheDefaultBoardGives) {
  // The marker is a line of the expected output and not the command, because the README block
  // wanted here is the one that shows the output.
  const std::string shown = Block("routed 0x0\n");
  ASSERT_FALSE(shown.empty());
  const Outcome o = Kestra({"iface", "com1", "ex", "6"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, shown);
}

// The monitor example waits for the monitor to be armed: every run sees
// both edges.
TEST_F(ReadmeTest, TheMonitorExampleSeesBothEdges) {
  const std::string example = Block("kestra gpio monitor 19");
  ASSERT_FALSE(example.empty());
  // The rounds share one home and so one board: the second and third start from the state the one
  // before left.
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE(run);
    const Outcome o = Bash(example);
    EXPECT_EQ(o.status, 0) << o.err;
    const std::size_t falling = o.out.find("  falling  pin 19 now 0\n");
    const std::size_t rising = o.out.find("  rising   pin 19 now 1\n");
    // Both positions are checked for npos before they are compared. npos is the largest value, so
    // a missing rising edge alone would still satisfy the order check.
    EXPECT_NE(falling, std::string::npos) << o.out;
    EXPECT_NE(rising, std::string::npos) << o.out;
    EXPECT_LT(falling, rising) << o.out;
  }
}

}  // namespace
