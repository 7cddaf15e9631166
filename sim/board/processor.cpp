#include "board/processor.h"

#include "board/board.h"
#include "platform/ce_types.h"

namespace sim::board {
namespace {

struct ProcessorShared {
  std::uint32_t main_id;
};

ProcessorShared* State() {
  static AreaSlot slot;
  return static_cast<ProcessorShared*>(SharedArea(slot, "processor", sizeof(ProcessorShared)));
}

struct VariantProcessor {
  std::uint32_t variant;
  std::uint32_t main_id;
};
// Every variant of the module carries Cortex-A9 cores of one revision.
constexpr VariantProcessor kVariantProcessors[] = {
    {0x6D783671, kCortexA9MainId},  // 'mx6q'
    {0x6D783664, kCortexA9MainId},  // 'mx6d'
    {0x6D783675, kCortexA9MainId},  // 'mx6u'
    {0x6D783678, kCortexA9MainId},  // 'mx6x'
};

}  // namespace

std::uint32_t VariantMainId(std::uint32_t variant) {
  for (const VariantProcessor& v : kVariantProcessors) {
    if (v.variant == variant) return v.main_id;
  }
  return kCortexA9MainId;  // the board's tables fall back to 'mx6u' as well
}

std::uint32_t MainId() {
  return State()->main_id;
}

void ProvisionProcessor(std::uint32_t main_id, std::uint32_t variant) {
  State()->main_id = main_id != 0 ? main_id : VariantMainId(variant);
}

}  // namespace sim::board

extern "C" DWORD SimReadMainIdRegister() {
  return sim::board::MainId();
}
