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

// Why the library cannot have the block named name mapped, given whether
// the board refuses mappings into it; empty when nothing stands in its way.
std::string WhyNotMapped(bool refused, const char* name) {
  if (sim::board::HasFault(sim::board::kFaultBridgeAbsent)) {
    return "the kernel bridge OEM1: is absent (board fault bridge-absent)";
  }
  if (!refused) return "";
  return std::string("the board refuses mappings into it (board fault refuse-map:") + name + ")";
}

void FailUnmapped(const char* name, const char* what, const std::string& why) {
  Fail(std::string("the library could not map ") + name + " (" + what + "): " + why);
}

}  // namespace

std::span<const LoadBlock> LoadBlocks() {
  return kLoadBlocks;
}

std::string WhyUnmapped(const LoadBlock& block) {
  return WhyNotMapped(sim::board::MappingRefused(block.block.physical), block.name);
}

std::string WhyUnmappedAt(std::uint32_t physical) {
  const int index = sim::board::BlockIndexAt(physical);
  return WhyNotMapped(sim::board::MappingRefused(physical),
                      index < 0 ? "?" : sim::board::Blocks()[index].name);
}

bool BoardLetsMap(std::uint32_t physical, const char* what) {
  const std::string why = WhyUnmappedAt(physical);
  if (why.empty()) return true;
  const int index = sim::board::BlockIndexAt(physical);
  char where[24];
  std::snprintf(where, sizeof where, "0x%08X", physical);
  FailUnmapped(index < 0 ? where : sim::board::Blocks()[index].name, what, why);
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
    if (missing == b.name) FailUnmapped(b.name, b.what, WhyUnmapped(b));
  }
  return false;
}

}  // namespace kestra_tool
