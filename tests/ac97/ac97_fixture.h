// A fresh board whose codec has been brought up by AC97_Init (multiplexer
// joined, cold reset done), with helpers over the board's record of the
// AC97 commands the library sent through SSI1.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "ac97/ac97.h"
#include "board/board.h"
#include "board/codec.h"
#include "board/trace.h"
#include "support/fresh_board.h"

namespace kestra_test {

constexpr std::uint32_t kSsi1 = 0x02028000;
constexpr std::uint32_t kSisr = kSsi1 + 0x14;
constexpr std::uint32_t kSacnt = kSsi1 + 0x38;
constexpr std::uint32_t kSacadd = kSsi1 + 0x3C;
constexpr std::uint32_t kSacdat = kSsi1 + 0x40;
constexpr std::uint32_t kAudmux = 0x021D8000;

// One AC97 command as the library started it: the write of RD or WR into
// SACNT, with the index and value it had put into SACADD and SACDAT, and
// how its attempt ended. An attempt that timed out on a busy host is made
// again: a read attempt that gave up is followed by the failed attempt's
// write of 3 into SACNT; a write that did not go out is sent again at once,
// the same write with no other command between.
struct Ac97Command {
  bool write;
  std::uint32_t reg;
  std::uint32_t value;  // writes only
  bool gave_up;         // the attempt was made again or failed
  bool saw_address;     // reads: the status address came back (SISR 0x40000)
};

inline std::vector<Ac97Command> Commands() {
  std::vector<Ac97Command> out;
  std::uint32_t address = 0, data = 0;
  for (const auto& a : sim::board::RegisterAccesses()) {
    if (a.kind == sim::board::AccessKind::kRead) {
      if (a.physical == kSisr && (a.value & 0x40000) != 0 && !out.empty()) {
        out.back().saw_address = true;
      }
      continue;
    }
    if (a.kind != sim::board::AccessKind::kWrite) continue;
    if (a.physical == kSacadd) address = a.value;
    if (a.physical == kSacdat) data = a.value;
    if (a.physical != kSacnt) continue;
    if ((a.value & 0x18) != 0) {
      const Ac97Command c{(a.value & 0x10) != 0, address >> 12, (data >> 4) & 0xFFFF, false, false};
      if (c.write && !out.empty() && out.back().write && out.back().reg == c.reg &&
          out.back().value == c.value) {
        out.back().gave_up = true;
      }
      out.push_back(c);
    } else if (a.value == 3 && !out.empty() && !out.back().write) {
      out.back().gave_up = true;
    }
  }
  return out;
}

// The commands that got through, in order.
inline std::vector<Ac97Command> Exchanges() {
  std::vector<Ac97Command> out;
  for (const Ac97Command& c : Commands()) {
    if (!c.gave_up) out.push_back(c);
  }
  return out;
}

// Commands started, attempts that gave up among them.
inline int CountCommands(bool write, std::uint32_t reg) {
  int n = 0;
  for (const Ac97Command& c : Commands()) n += c.write == write && c.reg == reg ? 1 : 0;
  return n;
}

// Commands that got through.
inline int CountExchanges(bool write, std::uint32_t reg) {
  int n = 0;
  for (const Ac97Command& c : Exchanges()) n += c.write == write && c.reg == reg ? 1 : 0;
  return n;
}

class Ac97Test : public FreshBoard {
 protected:
  void SetUp() override {
    FreshBoard::SetUp();
    // The cold reset waits a second for the codec to come up.
    sim::board::SetTimeScale(1000);
    EXPECT_EQ(AC97_Init(0, 0), 1u);
    sim::board::SetTimeScale(1);
    sim::board::ClearRecords();
  }
  void TearDown() override {
    set_lockmode(0);
    AC97_Free();
    FreshBoard::TearDown();
  }
};

}  // namespace kestra_test
