// kestra dfio: 16-bit words at an address of the DFIO address plan, through
// the library's window: the address is translated and mapped, the words are
// read or written one access each, and the mapping is given back.
#include <cstdio>
#include <string>
#include <vector>

#include "command.h"

namespace kestra_tool {
namespace {

using MapFn = void*(unsigned, unsigned, unsigned*);
using WriteFn = void(unsigned short*, unsigned, unsigned);
using ReadFn = int(unsigned short*);
using UnmapFn = void(void*, unsigned);

// Limits both directions: read through the range of COUNT, write through the check in Dfio. A
// mapping is therefore at most 512 bytes.
constexpr unsigned kMaxWords = 256;

// Shared by read and write; count belongs to read, values to write, whose count is the number of
// values.
struct Options {
  unsigned long long address = 0;
  unsigned count = 1;
  std::vector<std::string> values;
  bool json = false;
} o;

int Dfio(bool reading) {
  if (o.address % 2 != 0) return UsageError("ADDRESS is an even 32-bit address");
  std::vector<unsigned> values;
  unsigned long long count = o.count;
  if (!reading) {
    if (o.values.size() > kMaxWords) return UsageError("write takes 1 to 256 VALUEs");
    for (const std::string& text : o.values) {
      unsigned long long v = 0;
      if (!ParseNumber(text, &v) || text[0] == '-' || v > 0xFFFF) {
        return UsageError("VALUE is a 16-bit word, not '" + text + "'");
      }
      values.push_back(static_cast<unsigned>(v));
    }
    count = values.size();
  }
  if (o.address + 2 * count > 0x100000000ull) return UsageError("the words pass 4 GB");
  if (!LoadLibrary()) return kExitFailed;
  auto map = NeedExport<MapFn>("DFIOMapSpace");
  auto write = NeedExport<WriteFn>("DFIOWrite");
  auto read = NeedExport<ReadFn>("DFIORead");
  auto unmap = NeedExport<UnmapFn>("OEM_MmUnmapIoSpace");
  if (!map || !write || !read || !unmap) return kExitFailed;
  const unsigned size = static_cast<unsigned>(2 * count);
  unsigned physical = 0;
  auto* base = static_cast<unsigned short*>(map(static_cast<unsigned>(o.address), size, &physical));
  if (base == nullptr) {
    char why[96];
    std::snprintf(why, sizeof why, "0x%08llX (physical 0x%08X) cannot be mapped", o.address,
                  physical);
    return Fail(why);
  }
  if (reading) {
    std::vector<unsigned> words;
    for (unsigned long long i = 0; i < count; ++i) {
      words.push_back(static_cast<unsigned>(read(base + i)) & 0xFFFF);
    }
    if (o.json) {
      PrintJson({{"address", o.address}, {"physical", physical}, {"words", words}});
    } else {
      std::printf("0x%08llX (physical 0x%08X):", o.address, physical);
      for (unsigned w : words) std::printf(" %04X", w);
      std::printf("\n");
    }
  } else {
    for (unsigned long long i = 0; i < count; ++i) write(base + i, 0, values[i]);
    if (o.json) {
      PrintJson({{"address", o.address}, {"physical", physical}, {"written", count}});
    } else {
      std::printf("0x%08llX (physical 0x%08X): %llu word%s written\n", o.address, physical, count,
                  count == 1 ? "" : "s");
    }
  }
  unmap(base, size);
  return kExitDone;
}

void AddDfio(CLI::App& app) {
  CLI::App* dfio = AddGroup(app, "dfio", "read or write 16-bit words through the DFIO window");
  dfio->footer(
      "ADDRESS is of the DFIO address plan: 0x84000000-0x87FFFFFF,\n"
      "0x88000000-0x8BFFFFFF and 0x8C000000-0x8DFFFFFF are translated; any other\n"
      "address is physical. COUNT and the number of VALUEs are at most 256.");
  CLI::App* read = AddCommand(*dfio, "read", "COUNT words from ADDRESS", [] { return Dfio(true); });
  AddNumber(read, "ADDRESS", &o.address, 0, 0xFFFFFFFF, "an even address")->required();
  AddNumber(read, "COUNT", &o.count, 1, kMaxWords, "1 to 256 words (default 1)");
  AddJson(read, &o.json);
  CLI::App* write = AddCommand(*dfio, "write", "VALUEs to ADDRESS on", [] { return Dfio(false); });
  AddNumber(write, "ADDRESS", &o.address, 0, 0xFFFFFFFF, "an even address")->required();
  write->add_option("VALUE", o.values, "1 to 256 16-bit words")->required();
  AddJson(write, &o.json);
}
KESTRA_COMMAND(AddDfio, "dfio");

}  // namespace
}  // namespace kestra_tool
