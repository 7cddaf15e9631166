// kestra id: the processor record, the device identifier and the module
// version as the library reports them; kestra id set-device: the identifier
// the simulated kernel reports.
#include <cstdio>
#include <cstring>
#include <string>

#include "board/identity.h"
#include "board/processor.h"
#include "command.h"

namespace kestra_tool {
namespace {

// The layout that Read_Processor_Id fills through a plain byte pointer: four 32-bit values and
// twelve characters. The order and the sizes of the fields are therefore fixed.
struct ProcessorRecord {
  unsigned jtag_id;
  unsigned main_id;
  unsigned letter;
  unsigned number;
  char name[12];
};
// 4 * 4 + 12 = 28 bytes. The compiler cannot check the cast in Id, so this catches a changed field
// or added padding.
static_assert(sizeof(ProcessorRecord) == 28);

std::string Hex(const unsigned char* bytes, std::size_t n) {
  std::string s;
  // Room for two digits and the terminator that snprintf writes.
  char b[3];
  for (std::size_t i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, "%02X", bytes[i]);
    s += b;
  }
  return s;
}

// Accepts exactly two digits per byte, in either case, with no prefix or separators. The array is
// passed by reference so that sizeof gives its full length. On a false return some bytes may
// already have been written, so the caller must discard the array.
bool ParseHex(const std::string& text, unsigned char (&out)[sim::board::kIdentifierBytes]) {
  if (text.size() != 2 * sizeof out) return false;
  for (std::size_t i = 0; i < sizeof out; ++i) {
    unsigned v = 0;
    for (int k = 0; k < 2; ++k) {
      const char c = text[2 * i + k];
      const int d = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : -1;
      if (d < 0) return false;
      // The high digit comes first: "1f" gives 1, then 1 * 16 + 15 = 31.
      v = v * 16 + static_cast<unsigned>(d);
    }
    out[i] = static_cast<unsigned char>(v);
  }
  return true;
}

struct Options {
  std::string device;
  bool json = false;
} o;

int SetDevice() {
  unsigned char id[sim::board::kIdentifierBytes];
  if (!ParseHex(o.device, id)) return UsageError("set-device takes 16 bytes as 32 hex digits");
  if (!AttachBoard()) return kExitFailed;
  sim::board::SetDeviceIdentifier(id);
  if (o.json) {
    // The same halves as kestra id --json shows them.
    return PrintJson({{"device_id", {{"preset", Hex(id, 8)}, {"platform", Hex(id + 8, 8)}}}});
  }
  std::printf("device identifier %s\n", Hex(id, sizeof id).c_str());
  return kExitDone;
}

int Id() {
  if (!LoadLibrary()) return kExitFailed;
  auto read_id = NeedExport<unsigned(unsigned char*)>("Read_Processor_Id");
  auto device_id = NeedExport<int(int, unsigned char*)>("GetDeviceID");
  auto version = NeedExport<unsigned()>("GetModuleVersion");
  auto variant = NeedExport<unsigned()>("GetProcessorSkew");
  if (!read_id || !device_id || !version || !variant) return kExitFailed;
  ProcessorRecord r{};
  read_id(reinterpret_cast<unsigned char*>(&r));
  unsigned char device[36] = {};
  const int got = device_id(1, device);
  // Four values follow the first four bytes of the buffer: the offset and length of the preset
  // part, then those of the platform part. With 20, 8, 28 and 8 the preset is in bytes 20 to 27
  // and the platform in bytes 28 to 35, which fills the 36 bytes.
  unsigned offset[4];
  // Copied out rather than read through a cast pointer, since a byte array promises no alignment
  // for unsigned values.
  std::memcpy(offset, device + 4, sizeof offset);
  const bool device_ok = got == 36 && offset[0] + offset[1] <= 36 && offset[2] + offset[3] <= 36;
  const std::string preset = device_ok ? Hex(device + offset[0], offset[1]) : "";
  const std::string platform = device_ok ? Hex(device + offset[2], offset[3]) : "";
  // Read from the simulated board and not from the library, so it can be compared with the main ID
  // in the processor record.
  const unsigned main_id = sim::board::MainId();
  // The name may fill all twelve characters without a terminator, so its length is bounded by the
  // array.
  const std::string name(r.name, strnlen(r.name, sizeof r.name));
  // The letter is stored as a character code: 66 with number 1 gives "B1".
  const std::string stepping =
      std::string(1, static_cast<char>(r.letter)) + std::to_string(r.number);
  if (o.json) {
    PrintJson(
        {{"main_id", main_id},
         {"processor",
          {{"name", name}, {"jtag_id", r.jtag_id}, {"main_id", r.main_id}, {"stepping", stepping}}},
         {"device_id",
          device_ok ? Json{{"preset", preset}, {"platform", platform}} : Json(nullptr)},
         {"module_version", version()},
         {"variant", variant()}});
  } else {
    std::printf("main ID register  0x%08X\n", main_id);
    std::printf("processor record  %s (JTAG 0x%08X, main ID 0x%08X, stepping %s)\n", name.c_str(),
                r.jtag_id, r.main_id, stepping.c_str());
    if (device_ok) {
      std::printf("device identifier preset %s platform %s\n", preset.c_str(), platform.c_str());
    } else {
      std::printf("device identifier not available (%d)\n", got);
    }
    std::printf("module version    0x%08X\n", version());
    std::printf("variant           %s\n", VariantText(variant()).c_str());
  }
  // Reported last, so the other values are still printed when the device identifier is missing;
  // JSON then shows null for it.
  if (!device_ok) return Fail("the library gave no device identifier");
  return kExitDone;
}

void AddId(CLI::App& app) {
  CLI::App* id =
      AddCommand(app, "id", "show the processor record, device identifier and module version", Id);
  AddJson(id, &o.json);
  CLI::App* set = AddCommand(*id, "set-device",
                             "set the 16 identifier bytes the simulated kernel reports", SetDevice);
  set->add_option("HEX32", o.device, "8 preset bytes, then 8 platform bytes, as 32 hex digits")
      ->required();
  AddJson(set, &o.json);
}
KESTRA_COMMAND(AddId, "id");

}  // namespace
}  // namespace kestra_tool
