// The audio multiplexer: seven ports, each with a port timing control
// register (PTCRn at (n - 1) * 8) and a port data control register (PDCRn at
// (n - 1) * 8 + 4). Its registers are plain memory; what they do is whether
// the codec's external port is joined to SSI1's internal port 1.
#include "board/board.h"
#include "board/codec_internal.h"
#include "board/memory_map.h"
#include "board/models.h"

namespace sim::board {
namespace {

constexpr unsigned kPorts = 7;

std::uint32_t Ptcr(unsigned port) {
  return (port - 1) * 8;
}
std::uint32_t Pdcr(unsigned port) {
  return (port - 1) * 8 + 4;
}

// Booted: every port synchronous with its own clocks, port 1 taking its
// receive data from port 6 and the others from port 1: SSI1 is not joined
// to the codec until the library sets the multiplexer up.
void AudmuxReset(const Block&, volatile std::uint32_t* regs) {
  for (unsigned port = 1; port <= kPorts; ++port) {
    regs[Ptcr(port) / 4] = 0x00000800;
    regs[Pdcr(port) / 4] = port == 1 ? 0x0000A000 : 0;
  }
}

// The external port the codec's AC97 lines are wired to.
unsigned CodecPort() {
  constexpr std::uint32_t kVariantMx6x = 0x6D783678;  // 'mx6x'
  return Config().variant == kVariantMx6x ? 5 : 3;
}

std::uint32_t Field(std::uint32_t value, unsigned shift, std::uint32_t mask) {
  return value >> shift & mask;
}

}  // namespace

const RegisterModel kAudmuxModel = {AudmuxReset, nullptr, nullptr};

bool AudmuxJoinsCodec() {
  const Block* b = FindBlock("AUDMUX");
  if (b == nullptr) return false;
  auto* regs = static_cast<volatile std::uint32_t*>(PhysicalToVirtual(b->physical, b->size));
  if (regs == nullptr) return false;
  const unsigned port = CodecPort();
  const std::uint32_t select = port - 1;  // ports are selected by number - 1
  const std::uint32_t ptcr1 = regs[Ptcr(1) / 4], pdcr1 = regs[Pdcr(1) / 4];
  const std::uint32_t ptcr = regs[Ptcr(port) / 4], pdcr = regs[Pdcr(port) / 4];
  constexpr std::uint32_t kSyn = 1u << 11;
  // Port 1: transmit clock an output driven from the codec's port (TCLKDIR,
  // TCSEL), receive data from it (RXDSEL). The codec's port: frame sync an
  // output driven from port 1 (TFSDIR, TFSEL), receive data from port 1.
  const bool clock_to_ssi = Field(ptcr1, 26, 1) == 1 && Field(ptcr1, 22, 0xF) == select;
  const bool sync_to_codec = Field(ptcr, 31, 1) == 1 && Field(ptcr, 27, 0xF) == 0;
  const bool data_joined = Field(pdcr1, 13, 7) == select && Field(pdcr, 13, 7) == 0;
  return clock_to_ssi && sync_to_codec && data_joined && (ptcr1 & kSyn) != 0 && (ptcr & kSyn) != 0;
}

}  // namespace sim::board
