// The pad multiplexer: plain registers, put into the state of a booted module
// of the board's variant. Every pad comes out of reset on its GPIO function
// (ALT5) with the processor's default pad control; select inputs are 0.
#include "board/board.h"
#include "board/models.h"

namespace sim::board {
namespace {

constexpr std::uint32_t kVariantMx6x = 0x6D783678;
constexpr std::uint32_t kMuxResetValue = 0x5;
constexpr std::uint32_t kPadControlResetValue = 0x1B0B0;

struct Range {
  std::uint32_t first, last;  // offsets of the first and last register
};

// Register ranges of the two pad layouts: DualLite/Solo and Quad/Dual share
// one, SoloX has its own.
constexpr Range kMuxMx6 = {0x04C, 0x35C};
constexpr Range kControlMx6 = {0x360, 0x744};
constexpr Range kMuxMx6x = {0x014, 0x2A8};
constexpr Range kControlMx6x = {0x35C, 0x5F0};

void Fill(volatile std::uint32_t* regs, Range r, std::uint32_t value) {
  for (std::uint32_t offset = r.first; offset <= r.last; offset += 4) regs[offset / 4] = value;
}

void IomuxcReset(const Block& block, volatile std::uint32_t* regs) {
  for (std::uint32_t i = 0; i < block.size / 4; ++i) regs[i] = 0;
  const bool solox = Config().variant == kVariantMx6x;
  Fill(regs, solox ? kMuxMx6x : kMuxMx6, kMuxResetValue);
  Fill(regs, solox ? kControlMx6x : kControlMx6, kPadControlResetValue);
}

}  // namespace

const RegisterModel kIomuxcModel = {IomuxcReset, nullptr, nullptr};

}  // namespace sim::board
