// kestra dfio: 16-bit words at an address of the DFIO address plan, through
// the library's window: the address is translated and mapped, the words are
// read or written one access each, and the mapping is given back.
#include <cstdio>
#include <string>
#include <vector>

#include "command.h"

namespace kestra_tool {
namespace {

const Command& Self() {
  for (const Command& c : Commands()) {
    if (std::string(c.name) == "dfio") return c;
  }
  static const Command none{"dfio", "", "", nullptr};
  return none;
}

using MapFn = void*(unsigned, unsigned, unsigned*);
using WriteFn = void(unsigned short*, unsigned, unsigned);
using ReadFn = int(unsigned short*);
using UnmapFn = void(void*, unsigned);

constexpr unsigned long long kMaxWords = 256;

int Dfio(const Args& args) {
  bool json = false;
  Args words;
  for (const std::string& a : args) {
    if (a == "--json") {
      json = true;
    } else {
      words.push_back(a);
    }
  }
  if (words.size() < 2 || (words[0] != "read" && words[0] != "write")) {
    return UsageError(Self(), "read or write and an ADDRESS are needed");
  }
  const bool reading = words[0] == "read";
  unsigned long long address = 0;
  if (!ParseNumber(words[1], &address) || words[1][0] == '-' || address > 0xFFFFFFFFu ||
      address % 2 != 0) {
    return UsageError(Self(), "ADDRESS is an even 32-bit address");
  }
  unsigned long long count = 1;
  std::vector<unsigned> values;
  if (reading) {
    if (words.size() > 3) return UsageError(Self(), "read takes an ADDRESS and a COUNT");
    if (words.size() == 3 && (!ParseNumber(words[2], &count) || count == 0 || count > kMaxWords)) {
      return UsageError(Self(), "COUNT is 1 to 256 words");
    }
  } else {
    if (words.size() < 3 || words.size() - 2 > kMaxWords) {
      return UsageError(Self(), "write takes 1 to 256 VALUEs");
    }
    for (std::size_t i = 2; i < words.size(); ++i) {
      unsigned long long v = 0;
      if (!ParseNumber(words[i], &v) || words[i][0] == '-' || v > 0xFFFF) {
        return UsageError(Self(), "VALUE is a 16-bit word, not '" + words[i] + "'");
      }
      values.push_back(static_cast<unsigned>(v));
    }
    count = values.size();
  }
  if (address + 2 * count > 0x100000000ull) return UsageError(Self(), "the words pass 4 GB");
  if (!LoadLibrary()) return 1;
  auto map = Export<MapFn>("DFIOMapSpace");
  auto write = Export<WriteFn>("DFIOWrite");
  auto read = Export<ReadFn>("DFIORead");
  auto unmap = Export<UnmapFn>("OEM_MmUnmapIoSpace");
  if (!map || !write || !read || !unmap) return Fail("the library lacks its DFIO exports");
  const unsigned size = static_cast<unsigned>(2 * count);
  unsigned physical = 0;
  auto* base = static_cast<unsigned short*>(map(static_cast<unsigned>(address), size, &physical));
  if (base == nullptr) {
    char why[96];
    std::snprintf(why, sizeof why, "0x%08llX (physical 0x%08X) cannot be mapped", address,
                  physical);
    return Fail(why);
  }
  if (reading) {
    if (json) std::printf("{\"address\": %llu, \"physical\": %u, \"words\": [", address, physical);
    if (!json) std::printf("0x%08llX (physical 0x%08X):", address, physical);
    for (unsigned long long i = 0; i < count; ++i) {
      const unsigned w = static_cast<unsigned>(read(base + i)) & 0xFFFF;
      if (json) {
        std::printf("%s%u", i == 0 ? "" : ", ", w);
      } else {
        std::printf(" %04X", w);
      }
    }
    std::printf(json ? "]}\n" : "\n");
  } else {
    for (unsigned long long i = 0; i < count; ++i) write(base + i, 0, values[i]);
    std::printf("0x%08llX (physical 0x%08X): %llu word%s written\n", address, physical, count,
                count == 1 ? "" : "s");
  }
  unmap(base, size);
  return 0;
}

KESTRA_COMMAND({"dfio", "read or write 16-bit words through the DFIO window",
                "kestra dfio read ADDRESS [COUNT] [--json] | dfio write ADDRESS VALUE...", Dfio,
                "  ADDRESS is of the DFIO address plan: 0x84000000-0x87FFFFFF,\n"
                "  0x88000000-0x8BFFFFFF and 0x8C000000-0x8DFFFFFF are translated; any other\n"
                "  address is physical. COUNT and the number of VALUEs are at most 256.\n"});

}  // namespace
}  // namespace kestra_tool
