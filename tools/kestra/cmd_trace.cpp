// kestra trace: what the library did to the board, as the board recorded it.
#include <cstdio>

#include "board/trace.h"
#include "command.h"

namespace kestra_tool {
namespace {

int Trace(const Args& args) {
  bool clear = false;
  bool registers = true;
  bool requests = true;
  for (const std::string& a : args) {
    if (a == "--clear") {
      clear = true;
    } else if (a == "--registers") {
      requests = false;
    } else if (a == "--requests") {
      registers = false;
    } else {
      return Fail("trace: unknown argument '" + a + "' (see kestra trace --help)");
    }
  }
  if (!registers && !requests) return Fail("trace: --registers and --requests exclude each other");
  if (!AttachBoard()) return 1;
  if (registers) {
    const auto records = sim::board::RegisterAccesses();
    std::printf("register accesses: %zu\n", records.size());
    for (const auto& r : records) std::printf("%s\n", sim::board::Describe(r).c_str());
  }
  if (requests) {
    const auto records = sim::board::DeviceRequests();
    std::printf("device requests: %zu\n", records.size());
    for (const auto& r : records) std::printf("%s\n", sim::board::Describe(r).c_str());
  }
  if (!sim::board::Recording()) std::printf("(recording is off on this board)\n");
  if (clear) sim::board::ClearRecords();
  return 0;
}

KESTRA_COMMAND({"trace", "the board's records of register accesses and device requests",
                "kestra [--board DIR] trace [--clear] [--registers|--requests]", Trace,
                "Shows, oldest first, every register access the library made through its\n"
                "accessors (sequence, kind, block, offset, width, value, process) and every\n"
                "device-control request (sequence, device, code, sizes, result, process,\n"
                "input bytes), since the records were last cleared.\n"
                "  --registers  only the register accesses\n"
                "  --requests   only the device requests\n"
                "  --clear      clear the records after showing them\n"
                "Each kestra call loads the library, so its records begin with the five\n"
                "mappings of the library's entry and end with their unmapping.\n"});

}  // namespace
}  // namespace kestra_tool
