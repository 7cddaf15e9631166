// kestra info: the module as the library sees it once loaded.
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "board/board.h"
#include "board/trace.h"
#include "command.h"
#include "frame/bridge_records.h"
#include "frame/hardware.h"

namespace kestra_tool {
namespace {

struct ShownBlock {
  const char* name;
  const char* what;
  kestra::MappedBlock block;
};

// The blocks the library maps when a process loads it.
constexpr ShownBlock kLoadBlocks[] = {
    {"IOMUXC", "pad multiplexer", kestra::kIomuxcBlock},
    {"GPIO", "GPIO banks 1 to 7", kestra::kGpioBlock},
    {"CCM", "clock controller", kestra::kCcmBlock},
    {"ANALOG", "analog and power", kestra::kAnalogBlock},
    {"OCOTP", "fuse controller", kestra::kOcotpBlock},
};

std::uint64_t LastRequestSequence() {
  const auto requests = sim::board::DeviceRequests();
  return requests.empty() ? 0 : requests.back().sequence;
}

// What became of the library's mapping request for a block, from the
// board's record of this process's requests to "OEM1:".
const char* MappingState(const kestra::MappedBlock& block, std::uint64_t since) {
  const std::uint32_t pid = static_cast<std::uint32_t>(::getpid());
  for (const auto& r : sim::board::DeviceRequests()) {
    if (r.sequence <= since || r.pid != pid || r.code != kestra::IOCTL_BRIDGE_MAP_IO_SPACE) {
      continue;
    }
    kestra::BridgeMapIoSpace sent;
    std::memcpy(&sent, r.input, sizeof sent);
    if (sent.physical_low != block.physical || sent.size != block.size) continue;
    return r.result != 0 ? "mapped" : "refused";
  }
  return "not mapped";
}

int Info(const Args& args) {
  if (!args.empty()) return Fail("info takes no arguments");
  if (!AttachBoard()) return 1;
  const bool recorded = sim::board::Recording();
  const std::uint64_t since = recorded ? LastRequestSequence() : 0;
  if (!LoadLibrary()) return 1;
  auto skew = Export<DWORD WINAPI()>("GetProcessorSkew");
  auto version = Export<DWORD WINAPI()>("GetModuleVersion");
  if (skew == nullptr || version == nullptr) {
    return Fail("the library lacks its identification exports");
  }
  std::printf("board     %s\n", sim::board::Directory().c_str());
  std::printf("variant   %s\n", VariantText(skew()).c_str());
  std::printf("version   0x%08X\n", version());
  if (sim::board::HasFault(sim::board::kFaultBridgeAbsent)) {
    std::printf("bridge    OEM1: absent (board fault bridge-absent)\n");
  }
  std::printf("blocks mapped at load:\n");
  for (const ShownBlock& b : kLoadBlocks) {
    std::printf("  %-7s %-18s 0x%08X  0x%05X  %s\n", b.name, b.what, b.block.physical, b.block.size,
                recorded ? MappingState(b.block, since) : "unknown (recording off)");
  }
  return 0;
}

KESTRA_COMMAND({"info", "the processor variant, module version and mapped blocks", "kestra info",
                Info,
                "Loads the library on the board (its entry maps the five register blocks)\n"
                "and shows the variant as its four characters and its number, the module\n"
                "version, and each block with its physical address, size and whether the\n"
                "library's mapping request succeeded.\n"});

}  // namespace
}  // namespace kestra_tool
