// kestra trace: what the library did to the board, as the board recorded it.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "board/memory_map.h"
#include "board/trace.h"
#include "command.h"

namespace kestra_tool {
namespace {

// Shows the board's register accesses and device requests, as text or as one JSON document.
// AddTrace binds the flags, and Trace works out which lists are wanted, attaches the board and
// copies the records out through the trace calls. Clearing comes last in both forms, because the
// output is built from those same records.
struct Options {
  bool clear = false;
  bool registers = false;
  bool requests = false;
  bool json = false;
} o;

// Two digits a byte, high half first, with no prefix or spaces: bytes 0x0A 0xFF give "0AFF", and
// size 0 gives an empty string.
Json Hex(const std::uint8_t* bytes, std::size_t size) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (std::size_t i = 0; i < size; ++i) {
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 15];
  }
  return text;
}

int Trace() {
  // With neither flag both lists are shown. With --registers alone, registers is true and requests
  // is false, and the other way round for --requests.
  const bool registers = o.registers || !o.requests;
  const bool requests = o.requests || !o.registers;
  if (!AttachBoard()) return kExitFailed;
  if (o.json) {
    Json doc = Json::object();
    const auto blocks = sim::board::Blocks();
    if (registers) {
      Json list = Json::array();
      for (const auto& r : sim::board::RegisterAccesses()) {
        const char* kind = r.kind == sim::board::AccessKind::kRead    ? "read"
                           : r.kind == sim::board::AccessKind::kWrite ? "write"
                                                                      : "compare-exchange";
        // r.block is an index into blocks. A negative or too large one gives a null name instead
        // of an access outside the list; offset and physical still tell where the access went.
        Json j = {{"clock", r.clock},
                  {"kind", kind},
                  {"block", r.block >= 0 && static_cast<std::size_t>(r.block) < blocks.size()
                                ? Json(blocks[r.block].name)
                                : Json(nullptr)},
                  {"offset", r.offset},
                  {"physical", r.physical},
                  {"width", r.width},
                  {"value", r.value},
                  {"pid", r.pid}};
        // Only a compare-exchange has these two fields, so readers of the JSON must not expect
        // them on reads and writes.
        if (r.kind == sim::board::AccessKind::kCompareExchange) {
          j["previous"] = r.previous;
          j["comparand"] = r.comparand;
        }
        list.push_back(j);
      }
      doc["register_accesses"] = list;
    }
    if (requests) {
      Json list = Json::array();
      for (const auto& r : sim::board::DeviceRequests()) {
        // The device name may fill its array with no closing zero, so its length is bounded by the
        // array. input_size is reported in full, but the bytes shown stop at what the record's
        // array holds, so the hex can be shorter than the size suggests.
        list.push_back(
            {{"sequence", r.sequence},
             {"device", std::string(r.device, strnlen(r.device, sizeof r.device))},
             {"code", r.code},
             {"input_size", r.input_size},
             {"output_size", r.output_size},
             {"result", r.result},
             {"pid", r.pid},
             {"input", Hex(r.input, std::min<std::size_t>(r.input_size, sizeof r.input))}});
      }
      doc["device_requests"] = list;
    }
    // Lets a reader tell an empty list on a board that isn't recording from one where nothing
    // happened.
    doc["recording"] = sim::board::Recording();
    if (o.clear) sim::board::ClearRecords();
    return PrintJson(doc);
  }
  if (registers) {
    // One copy serves both the count and the lines, so the two agree even if another process adds
    // records meanwhile.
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
  if (o.clear) sim::board::ClearRecords();
  return kExitDone;
}

void AddTrace(CLI::App& app) {
  CLI::App* c = AddCommand(app, "trace",
                           "the board's records of register accesses and device requests", Trace);
  auto* regs = c->add_flag("--registers", o.registers, "only the register accesses");
  // The parser refuses both flags together; leaving both out is the way to see both lists.
  c->add_flag("--requests", o.requests, "only the device requests")->excludes(regs);
  c->add_flag("--clear", o.clear, "clear the records after showing them");
  AddJson(c, &o.json);
  c->footer(
      "Shows, oldest first, every register access the library made through its\n"
      "accessors (clock, kind, block, offset, width, value, process) and every\n"
      "device-control request (sequence, device, code, sizes, result, process,\n"
      "input bytes), since the records were last cleared.\n"
      "The accesses of all processes are in one order, by clock and then process:\n"
      "the order of the accesses of each register block and of each process, and\n"
      "of accesses handed on through a mutex or an event.\n"
      "Each kestra command loads the library, so its records begin with the five\n"
      "mappings of the library's entry and end with their unmapping.");
}
KESTRA_COMMAND(AddTrace, "trace");

}  // namespace
}  // namespace kestra_tool
