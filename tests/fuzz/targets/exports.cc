// The library's exports called on a fresh board with arguments the fuzzer
// chooses: any number for a number, and for a pointer null, a zeroed cell of
// the pointee's size, or (for a void or byte pointer) a buffer of exactly N
// bytes (N the fuzzer's) that the sanitizers watch past its end. The numbers
// beside a buffer are kept within it together, as a caller keeps a count and
// an offset. Pointers are never made from numbers: an export handed a wild
// address may fault as on the target.
#include <fuzzer/FuzzedDataProvider.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "board/board.h"
#include "board/trace.h"
#include "exports_table.h"
#include "os/loader_api.h"
#include "platform/coredll.h"

extern "C" BOOL WINAPI KestraDllEntry(HINSTANCE, DWORD, LPVOID);

namespace {

// Entry and pad-database calls rebuild the process's state on the caller's
// bases (they must be mapped blocks); a virtual copy takes a physical address
// as a pointer; the image and bootloader calls move whole flash regions
// (megabytes per call) and are left to their own tests; a backlight status
// record names its own size in its first word.
constexpr const char* kExcluded[] = {
    "KestraDllEntry",   "InitMx6Pad",         "InitOrvanePad",   "DeInitMx6Pad",
    "OEM_VirtualCopy",  "OEM_MmUnmapIoSpace", "OEMUnmapIoSpace", "SaveBootloaderToFile",
    "UpdateBootloader", "VerifyBootloader",   "SaveImageToFile", "UpdateImage",
    "VerifyImage",      "GetBacklightStatus"};

bool Excluded(const char* name) {
  for (const char* x : kExcluded) {
    if (std::strcmp(x, name) == 0) return true;
  }
  return false;
}

std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out = "hex:";
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

// Buffers of a fixed size the export fills whole, by contract: bytes, or
// characters for text it writes.
struct FixedBuffer {
  const char* name;
  std::size_t size;
};
constexpr FixedBuffer kFixedBuffers[] = {{"I2C_FocalTechRead26", 26},
                                         {"i2c_FocalTechReadVersion", 23},
                                         {"GetDeviceID", 36},
                                         {"GetImageId", 64},
                                         {"Get_ExtendedCSD", 512},
                                         {"SolarPanelIoGet", 12},
                                         {"GetRegistryBootloaderVersion", 100},
                                         {"Read_Processor_Id", 28}};

// Exports whose pointers name a register or a word to reach and are never
// null by contract (the target faults on null as well).
constexpr const char* kNeedPointers[] = {"udelay_poll", "DFIORead", "DFIOWrite"};

bool NeedsPointers(const char* name) {
  for (const char* x : kNeedPointers) {
    if (std::strcmp(x, name) == 0) return true;
  }
  return false;
}

std::size_t LeastBuffer(const char* name) {
  for (const FixedBuffer& f : kFixedBuffers) {
    if (std::strcmp(f.name, name) == 0) return f.size;
  }
  return 1;
}

std::vector<kestra_tool::ToolExport> g_exports;
HMODULE g_library = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char base[] = "/tmp/kestra-fuzz-exports-XXXXXX";
  if (::mkdtemp(base) == nullptr) return 1;
  std::string error;
  if (!sim::board::Create(std::string(base) + "/board", sim::board::BoardConfig{}, "", &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    std::abort();
  }
  // Waits and delays of simulated seconds pass in microseconds.
  sim::board::SetTimeScale(sim::board::kMaxTimeScale);
  sim::board::SetRecording(false);
  g_library = ::LoadLibraryW(u"Kestra_App.dll");
  if (g_library == nullptr) std::abort();
  for (const kestra_tool::ToolExport& e : kestra_tool::ToolExports()) {
    kestra_tool::ToolExport found;
    if (e.kind == kestra_tool::ExportKind::kData || Excluded(e.implementation) ||
        !kestra_tool::FindExport(e.name, &found, &error)) {
      continue;
    }
    g_exports.push_back(found);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  for (int call = 0; call < 4 && in.remaining_bytes() > 0; ++call) {
    const auto& e = g_exports[in.ConsumeIntegralInRange<std::size_t>(0, g_exports.size() - 1)];
    const std::size_t least = LeastBuffer(e.implementation);
    std::vector<std::string> words(e.arity);
    std::size_t smallest = SIZE_MAX;
    std::vector<std::uint32_t> numbers(e.arity);
    for (std::size_t i = 0; i < e.arity; ++i) {
      if ((e.pointers >> i & 1) == 0) {
        numbers[i] = in.ConsumeIntegral<std::uint32_t>();
        continue;
      }
      // A pointer to a number or a record gets a whole cell of it; text
      // the export writes, its whole buffer.
      if ((e.buffers >> i & 1) == 0 && least > 1) {
        words[i] = "buf:" + std::to_string(least);
        continue;
      }
      const int most = (e.buffers >> i & 1) != 0 ? 3 : 1;
      const int least_choice = NeedsPointers(e.implementation) ? 1 : 0;
      switch (in.ConsumeIntegralInRange(least_choice, most)) {
        case 0:
          words[i] = "null";
          break;
        case 1:
          words[i] = least > 1 ? "buf:" + std::to_string(least) : "out";
          smallest = std::min(smallest, least);
          break;
        case 2: {
          const std::size_t n = in.ConsumeIntegralInRange<std::size_t>(least, least + 300);
          words[i] = "buf:" + std::to_string(n);
          smallest = std::min(smallest, n);
          break;
        }
        default: {
          std::string bytes = in.ConsumeRandomLengthString(300);
          if (bytes.size() < least) bytes.resize(least, '\x01');
          smallest = std::min(smallest, bytes.size());
          words[i] = Hex(bytes);
          break;
        }
      }
    }
    // Together the numbers stay within the smallest buffer: a count, an
    // offset into the buffer (I2C_ReadBurst's register) or both.
    std::size_t budget = smallest;
    for (std::size_t i = 0; i < e.arity; ++i) {
      if ((e.pointers >> i & 1) != 0) continue;
      std::uint32_t n = numbers[i];
      if (budget != SIZE_MAX) {
        n %= static_cast<std::uint32_t>(budget + 1);
        budget -= n;
      }
      words[i] = std::to_string(n);
    }
    std::string error;
    if (!e.check(words, &error)) continue;
    void* address = reinterpret_cast<void*>(
        ::GetProcAddressW(g_library, std::u16string(e.name, e.name + std::strlen(e.name)).c_str()));
    if (address == nullptr) continue;
    std::string line;
    e.invoke(address, words, &line, &error);
  }
  return 0;
}
