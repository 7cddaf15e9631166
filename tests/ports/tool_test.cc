// kestra ttl and kestra dfio, run as separate processes on the test's board.
#include <gtest/gtest.h>
#include <cstdio>

#include <string>

#include "board/memory_map.h"
#include "board/ttl_port.h"
#include "support/fresh_board.h"
#include "support/tool_run.h"

namespace {

namespace board = sim::board;
using kestra_test::RunKestra;

TEST(PortsTool, TtlWritesTheOutputsAndReadsThePins) {
  kestra_test::ScopedBoard b;
  auto set = RunKestra(b.dir(), "ttl set 0x2345");
  EXPECT_EQ(set.status, 0) << set.out;
  EXPECT_EQ(set.out, "outputs 0x2345\n");
  EXPECT_EQ(board::TtlOutputs(), 0x2345);
  // Each run opens the port afresh, which clears the outputs first.
  EXPECT_EQ(RunKestra(b.dir(), "ttl setbit 15 --nolock").out, "outputs 0x8000\n");
  EXPECT_EQ(RunKestra(b.dir(), "ttl drive 0x0A00 0x0F00").status, 0);
  EXPECT_EQ(RunKestra(b.dir(), "ttl get").out, "0x0A00\n");
  EXPECT_EQ(nlohmann::json::parse(RunKestra(b.dir(), "ttl out --json").out, nullptr, false),
            nlohmann::json({{"out", 0}}));
  for (const char* bad :
       {"ttl", "ttl set", "ttl setbit 16", "ttl set 0x10000", "ttl blink 1", "ttl drive 1"}) {
    EXPECT_EQ(RunKestra(b.dir(), bad).status, 2) << bad;
  }
  board::RefuseMapping("TTL", true);
  EXPECT_EQ(RunKestra(b.dir(), "ttl set 1").status, 1);
}

TEST(PortsTool, DfioWritesAndReadsWordsThroughTheWindow) {
  kestra_test::ScopedBoard b;
  const auto write = RunKestra(b.dir(), "dfio write 0x84000010 0x8001 2");
  EXPECT_EQ(write.status, 0) << write.out;
  // The first word goes to the lower address: 0x8001 at +0 and 2 at +2 read as 0x00028001.
  EXPECT_EQ(board::Peek32(0x0C000010), 0x00028001u);
  const auto read = RunKestra(b.dir(), "dfio read 0x84000010 2");
  EXPECT_EQ(read.out, "0x84000010 (physical 0x0C000010): 8001 0002\n");
  EXPECT_EQ(RunKestra(b.dir(), "dfio read 0x84000011").status, 2);
  EXPECT_EQ(RunKestra(b.dir(), "dfio write 0x84000010 0x10000").status, 2);
  EXPECT_EQ(RunKestra(b.dir(), "dfio read 0x8E000000").status, 1);
}

// A mapping made by one line reaches DFIOWrite and DFIORead of the next as
// the pointer itself (at:$).
TEST(PortsTool, RunPassesAMappedAddressToAWordPointer) {
  kestra_test::ScopedBoard b;
  const std::string file = b.dir() + "/dfio.calls";
  std::FILE* f = std::fopen(file.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs(
      "DFIOMapSpace 0x84000010 2 out\n"
      "DFIOWrite at:$ 0 0x8001\n"
      "DFIOMapSpace 0x84000010 2 out\n"
      "DFIORead at:$\n",
      f);
  std::fclose(f);
  const auto run = kestra_test::RunKestraStdout(b.dir(), "run " + file);
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(board::Peek32(0x0C000010) & 0xFFFF, 0x8001u);
  EXPECT_NE(run.out.find("\n0xFFFF8001\n"), std::string::npos) << run.out;
  // A null address is refused by the export, a bad one by the tool.
  EXPECT_EQ(kestra_test::RunKestraStdout(b.dir(), "call DFIORead at:0").out, "0x00000000\n");
  EXPECT_EQ(RunKestra(b.dir(), "call DFIORead at:x").status, 2);
}

}  // namespace
