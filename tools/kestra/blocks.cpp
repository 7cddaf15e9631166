// The blocks mapped at load and the check commands make before they read or
// change the hardware: a command never prints a value read from a block the
// library could not map.
#include "blocks.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "board/board.h"
#include "board/memory_map.h"
#include "command.h"

namespace kestra_tool {
namespace {

constexpr LoadBlock kLoadBlocks[] = {
    {"IOMUXC", "pad multiplexer", kestra::kIomuxcBlock},
    {"GPIO", "GPIO banks 1 to 7", kestra::kGpioBlock},
    {"CCM", "clock controller", kestra::kCcmBlock},
    {"ANALOG", "analog and power", kestra::kAnalogBlock},
    {"OCOTP", "fuse controller", kestra::kOcotpBlock},
};

}  // namespace

std::span<const LoadBlock> LoadBlocks() {
  return kLoadBlocks;
}

std::string WhyUnmapped(const LoadBlock& block) {
  if (sim::board::HasFault(sim::board::kFaultBridgeAbsent)) {
    return "the kernel bridge OEM1: is absent (board fault bridge-absent)";
  }
  if (sim::board::MappingRefused(block.block.physical)) {
    return std::string("the board refuses mappings into it (board fault refuse-map:") + block.name +
           ")";
  }
  return "";
}

std::string WhyUnmappedAt(std::uint32_t physical) {
  if (sim::board::HasFault(sim::board::kFaultBridgeAbsent)) {
    return "the kernel bridge OEM1: is absent (board fault bridge-absent)";
  }
  if (!sim::board::MappingRefused(physical)) return "";
  const int index = sim::board::BlockIndexAt(physical);
  const char* name = index < 0 ? "?" : sim::board::Blocks()[index].name;
  return std::string("the board refuses mappings into it (board fault refuse-map:") + name + ")";
}

bool BoardLetsMap(std::uint32_t physical, const char* what) {
  const std::string why = WhyUnmappedAt(physical);
  if (why.empty()) return true;
  const int index = sim::board::BlockIndexAt(physical);
  char where[24];
  std::snprintf(where, sizeof where, "0x%08X", physical);
  Fail(std::string("the library could not map ") +
       (index < 0 ? where : sim::board::Blocks()[index].name) + " (" + what + "): " + why);
  return false;
}

std::string UnmappedBlock(std::initializer_list<const char*> names) {
  for (const char* name : names) {
    for (const LoadBlock& b : kLoadBlocks) {
      if (std::strcmp(b.name, name) == 0 && !WhyUnmapped(b).empty()) return b.name;
    }
  }
  return "";
}

bool LoadWithBlocks(std::initializer_list<const char*> names) {
  if (!LoadLibrary()) return false;
  const std::string missing = UnmappedBlock(names);
  if (missing.empty()) return true;
  for (const LoadBlock& b : kLoadBlocks) {
    if (missing == b.name) {
      Fail(std::string("the library could not map ") + b.name + " (" + b.what +
           "): " + WhyUnmapped(b));
    }
  }
  return false;
}

}  // namespace kestra_tool
