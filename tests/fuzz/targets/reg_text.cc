// The REGEDIT4 reader on any text, and the board's own registry file format
// on the same bytes: each must give an answer, never a fault.
#include <cstddef>
#include <cstdint>
#include <string>

#include "os/registry_api.h"
#include "os/registry_tree.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  std::string error;
  sim::os::RegistryCheckText(bytes, &error);
  sim::os::reg::Tree tree;
  if (sim::os::reg::Parse(bytes, &tree)) {
    // What parses serialises back to the same bytes.
    if (sim::os::reg::Serialize(tree) != bytes) __builtin_trap();
  }
  return 0;
}
