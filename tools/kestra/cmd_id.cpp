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

const Command& Self() {
  for (const Command& c : Commands()) {
    if (std::string(c.name) == "id") return c;
  }
  static const Command none{"id", "", "", nullptr};
  return none;
}

struct ProcessorRecord {
  unsigned jtag_id;
  unsigned main_id;
  unsigned letter;
  unsigned number;
  char name[12];
};
static_assert(sizeof(ProcessorRecord) == 28);

std::string Hex(const unsigned char* bytes, std::size_t n) {
  std::string s;
  char b[3];
  for (std::size_t i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, "%02X", bytes[i]);
    s += b;
  }
  return s;
}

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
      v = v * 16 + static_cast<unsigned>(d);
    }
    out[i] = static_cast<unsigned char>(v);
  }
  return true;
}

int Id(const Args& args) {
  if (!args.empty() && args[0] == "set-device") {
    unsigned char id[sim::board::kIdentifierBytes];
    if (args.size() != 2 || !ParseHex(args[1], id)) {
      return UsageError(Self(), "set-device takes 16 bytes as 32 hex digits");
    }
    if (!AttachBoard()) return 1;
    sim::board::SetDeviceIdentifier(id);
    std::printf("device identifier %s\n", Hex(id, sizeof id).c_str());
    return 0;
  }
  bool json = false;
  for (const std::string& a : args) {
    if (a != "--json") return UsageError(Self(), "unknown argument '" + a + "'");
    json = true;
  }
  if (!LoadLibrary()) return 1;
  auto read_id = Export<unsigned(unsigned char*)>("Read_Processor_Id");
  auto device_id = Export<int(int, unsigned char*)>("GetDeviceID");
  auto version = Export<unsigned()>("GetModuleVersion");
  auto variant = Export<unsigned()>("GetProcessorSkew");
  if (!read_id || !device_id || !version || !variant) {
    return Fail("the library lacks its identification exports");
  }
  ProcessorRecord r{};
  read_id(reinterpret_cast<unsigned char*>(&r));
  unsigned char device[36] = {};
  const int got = device_id(1, device);
  unsigned offset[4];
  std::memcpy(offset, device + 4, sizeof offset);
  const bool device_ok = got == 36 && offset[0] + offset[1] <= 36 && offset[2] + offset[3] <= 36;
  const std::string preset = device_ok ? Hex(device + offset[0], offset[1]) : "";
  const std::string platform = device_ok ? Hex(device + offset[2], offset[3]) : "";
  const unsigned main_id = sim::board::MainId();
  if (json) {
    std::printf(
        "{\"main_id\": %u, \"processor\": {\"name\": \"%s\", \"jtag_id\": %u, \"main_id\": %u, "
        "\"stepping\": \"%c%u\"}, \"device_id\": %s, \"module_version\": %u, \"variant\": %u}\n",
        main_id, r.name, r.jtag_id, r.main_id, static_cast<char>(r.letter), r.number,
        device_ok ? ("{\"preset\": \"" + preset + "\", \"platform\": \"" + platform + "\"}").c_str()
                  : "null",
        version(), variant());
  } else {
    std::printf("main ID register  0x%08X\n", main_id);
    std::printf("processor record  %s (JTAG 0x%08X, main ID 0x%08X, stepping %c%u)\n", r.name,
                r.jtag_id, r.main_id, static_cast<char>(r.letter), r.number);
    if (device_ok) {
      std::printf("device identifier preset %s platform %s\n", preset.c_str(), platform.c_str());
    } else {
      std::printf("device identifier not available (%d)\n", got);
    }
    std::printf("module version    0x%08X\n", version());
    std::printf("variant           %s\n", VariantText(variant()).c_str());
  }
  return device_ok ? 0 : 1;
}

KESTRA_COMMAND({"id", "show the processor record, device identifier and module version",
                "kestra id [--json] | id set-device HEX32", Id,
                "  set-device sets the 16 identifier bytes the simulated kernel reports\n"
                "  (8 preset bytes, then 8 platform bytes).\n"});

}  // namespace
}  // namespace kestra_tool
