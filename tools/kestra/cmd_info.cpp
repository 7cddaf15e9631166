// kestra info: the module as the library sees it once loaded.
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "blocks.h"
#include "board/board.h"
#include "board/trace.h"
#include "command.h"
#include "frame/bridge_records.h"
#include "frame/hardware.h"

namespace kestra_tool {
namespace {

// Loads the library and reports the processor variant, the module version and what became of each
// register block's mapping. Info attaches the board and notes the last recorded device request
// before it loads the library, so that the requests of this load can be told from earlier ones.
// MappingState searches those later requests for a block; when the board keeps no record,
// WhyUnmapped decides instead. g_json selects JSON or text, and both take the state from the same
// function.
bool g_json = false;

// An empty log gives 0. MappingState skips sequences at or below this mark, so every number from 1
// up then counts as new.
std::uint64_t LastRequestSequence() {
  const auto requests = sim::board::DeviceRequests();
  return requests.empty() ? 0 : requests.back().sequence;
}

// What became of the library's mapping request for a block, from the
// board's record of this process's requests to "OEM1:".
const char* MappingState(const kestra::MappedBlock& block, std::uint64_t since) {
  const std::uint32_t pid = static_cast<std::uint32_t>(::getpid());
  for (const auto& r : sim::board::DeviceRequests()) {
    // Requests from before the load, from other processes and with other control codes are all
    // passed over.
    if (r.sequence <= since || r.pid != pid || r.code != kestra::IOCTL_BRIDGE_MAP_IO_SPACE) {
      continue;
    }
    kestra::BridgeMapIoSpace sent;
    std::memcpy(&sent, r.input, sizeof sent);
    // A block is recognised by address and size together. The first match decides, so a later
    // request for the same block is not considered.
    if (sent.physical_low != block.physical || sent.size != block.size) continue;
    return r.result != 0 ? "mapped" : "refused";
  }
  return "not mapped";
}

int Info() {
  if (!AttachBoard()) return kExitFailed;
  const bool recorded = sim::board::Recording();
  // Must be read before LoadLibrary: taken afterwards, the mark would already cover the load's own
  // requests and each block would show as "not mapped".
  const std::uint64_t since = recorded ? LastRequestSequence() : 0;
  if (!LoadLibrary()) return kExitFailed;
  auto skew = NeedExport<DWORD WINAPI()>("GetProcessorSkew");
  auto version = NeedExport<DWORD WINAPI()>("GetModuleVersion");
  if (skew == nullptr || version == nullptr) return kExitFailed;
  const bool bridge = !sim::board::HasFault(sim::board::kFaultBridgeAbsent);
  const unsigned variant = skew(), module = version();
  auto state_of = [&](const LoadBlock& b) -> std::string {
    if (recorded) return MappingState(b.block, since);
    // Without a record a refused request cannot be told from one never made, so "refused" does not
    // appear here.
    return WhyUnmapped(b).empty() ? "mapped" : "not mapped";
  };
  if (g_json) {
    Json blocks = Json::array();
    for (const LoadBlock& b : LoadBlocks()) {
      const std::string why = WhyUnmapped(b);
      // An empty reason becomes null in JSON, so a reader can test for it without comparing
      // strings.
      blocks.push_back({{"name", b.name},
                        {"what", b.what},
                        {"physical", b.block.physical},
                        {"size", b.block.size},
                        {"state", state_of(b)},
                        {"why", why.empty() ? Json(nullptr) : Json(why)}});
    }
    return PrintJson({{"board", sim::board::Directory()},
                      {"variant", variant},
                      {"variant_name", VariantName(variant)},
                      {"version", module},
                      {"bridge", bridge},
                      {"blocks", blocks}});
  }
  std::printf("board     %s\n", sim::board::Directory().c_str());
  std::printf("variant   %s\n", VariantText(variant).c_str());
  std::printf("version   0x%08X\n", module);
  // The text names the bridge only when it is absent; the JSON form carries the flag either way.
  if (!bridge) std::printf("bridge    OEM1: absent (board fault bridge-absent)\n");
  std::printf("blocks mapped at load:\n");
  for (const LoadBlock& b : LoadBlocks()) {
    std::printf("  %-7s %-18s 0x%08X  0x%05X  %s\n", b.name, b.what, b.block.physical, b.block.size,
                state_of(b).c_str());
  }
  return kExitDone;
}

void AddInfo(CLI::App& app) {
  CLI::App* c =
      AddCommand(app, "info", "the processor variant, module version and mapped blocks", Info);
  AddJson(c, &g_json);
  c->footer(
      "Loads the library on the board (its entry maps the five register blocks)\n"
      "and shows the variant as its four characters and its number, the module\n"
      "version, and each block with its physical address, size and whether the\n"
      "library's mapping request succeeded.");
}
KESTRA_COMMAND(AddInfo, "info");

}  // namespace
}  // namespace kestra_tool
