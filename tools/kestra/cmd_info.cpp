// kestra info: the module as the library sees it.
#include <cstdio>

#include "command.h"

namespace kestra_tool {
namespace {

int Info(const Args& args) {
  if (!args.empty()) return Fail("info takes no arguments");
  if (!LoadLibrary()) return 1;
  auto skew = Export<unsigned()>("GetProcessorSkew");
  auto version = Export<unsigned()>("GetModuleVersion");
  if (skew == nullptr || version == nullptr)
    return Fail("the library lacks its identification exports");
  const unsigned v = skew();
  std::printf("variant   '%c%c%c%c' 0x%08X\n", v >> 24 & 0xFF, v >> 16 & 0xFF, v >> 8 & 0xFF,
              v & 0xFF, v);
  std::printf("version   0x%08X\n", version());
  return 0;
}

KESTRA_COMMAND({"info", "the processor variant, module version and mapped blocks", "kestra info",
                Info});

}  // namespace
}  // namespace kestra_tool
