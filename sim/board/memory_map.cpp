#include "board/memory_map.h"

#include <unistd.h>

#include <atomic>
#include <cstring>

#include "board/board_internal.h"
#include "board/trace.h"

namespace sim::board {
namespace {

constexpr std::uint32_t kPage = 0x1000;

std::uint32_t Pid() {
  static thread_local std::uint32_t pid = 0;
  if (pid == 0 || pid != static_cast<std::uint32_t>(::getpid())) {
    pid = static_cast<std::uint32_t>(::getpid());
  }
  return pid;
}

struct Located {
  int block;
  std::uint32_t offset;
  volatile std::uint32_t* regs;  // the block's registers, when it has a model
};

Located Locate(std::uint32_t physical) {
  const int index = BlockIndexAt(physical);
  if (index < 0) {
    for (const Window& w : Windows()) {
      if (physical - w.physical < w.size) return {-1, physical - w.physical, nullptr};
    }
    return {-1, physical, nullptr};
  }
  const Block& b = Blocks()[static_cast<std::size_t>(index)];
  auto* regs = static_cast<volatile std::uint32_t*>(PhysicalToVirtual(b.physical, b.size));
  return {index, physical - b.physical, regs};
}

void Record(std::uint32_t physical, unsigned width, AccessKind kind, std::uint32_t value,
            std::uint32_t previous = 0, std::uint32_t comparand = 0) {
  if (!Recording()) return;
  const Located where = Locate(physical);
  RegisterAccess a{};
  a.physical = physical;
  a.block = static_cast<std::int16_t>(where.block);
  a.width = static_cast<std::uint8_t>(width);
  a.kind = kind;
  a.offset = where.offset;
  a.value = value;
  a.previous = previous;
  a.comparand = comparand;
  a.pid = Pid();
  RecordAccess(a);
}

const RegisterModel* ModelOf(int index) {
  return index < 0 ? nullptr : Blocks()[static_cast<std::size_t>(index)].model;
}

template <class T>
T* Cell(std::uint32_t physical) {
  return static_cast<T*>(PhysicalToVirtual(physical, sizeof(T)));
}

// A 32-bit access through a model, under the board's model lock.
std::uint32_t ModelRead(int index, std::uint32_t physical) {
  const Block& b = Blocks()[static_cast<std::size_t>(index)];
  auto* regs = static_cast<volatile std::uint32_t*>(PhysicalToVirtual(b.physical, b.size));
  const std::uint32_t offset = physical - b.physical;
  if (b.model->read != nullptr) return b.model->read(b, offset, regs);
  return regs[offset / 4];
}

void ModelWrite(int index, std::uint32_t physical, std::uint32_t value) {
  const Block& b = Blocks()[static_cast<std::size_t>(index)];
  auto* regs = static_cast<volatile std::uint32_t*>(PhysicalToVirtual(b.physical, b.size));
  const std::uint32_t offset = physical - b.physical;
  if (b.model->write != nullptr) {
    b.model->write(b, offset, value, regs);
  } else {
    regs[offset / 4] = value;
  }
}

bool Modelled(int index, unsigned width, std::uint32_t physical) {
  const RegisterModel* m = ModelOf(index);
  return m != nullptr && (m->read != nullptr || m->write != nullptr) && width == 32 &&
         (physical & 3) == 0;
}

// A block that models its 8- and 16-bit accesses; null otherwise.
const Block* NarrowModelled(int index, unsigned width) {
  const RegisterModel* m = ModelOf(index);
  if (width == 32 || m == nullptr || (m->read_narrow == nullptr && m->write_narrow == nullptr)) {
    return nullptr;
  }
  return &Blocks()[static_cast<std::size_t>(index)];
}

volatile std::uint32_t* RegsOf(const Block& b) {
  return static_cast<volatile std::uint32_t*>(PhysicalToVirtual(b.physical, b.size));
}

}  // namespace

const Block* FindBlock(const char* name) {
  for (const Block& b : Blocks()) {
    if (std::strcmp(b.name, name) == 0) return &b;
  }
  return nullptr;
}

int BlockIndexAt(std::uint32_t physical) {
  const auto blocks = Blocks();
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    if (physical - blocks[i].physical < blocks[i].size) return static_cast<int>(i);
  }
  return -1;
}

std::uint64_t PhysicalMemorySize() {
  std::uint64_t total = 0;
  for (const Window& w : Windows()) total += w.size;
  return total;
}

std::int64_t BackingOffset(std::uint32_t physical, std::uint32_t size) {
  std::int64_t base = 0;
  for (const Window& w : Windows()) {
    const std::uint32_t offset = physical - w.physical;
    if (offset < w.size && size <= w.size - offset) return base + offset;
    base += w.size;
  }
  return -1;
}

bool Mappable(std::uint32_t physical, std::uint32_t size) {
  for (const Window& w : Windows()) {
    const std::uint32_t offset = physical - w.physical;
    if (offset < w.size && size <= w.size - offset) {
      return w.maps_anywhere || BlockIndexAt(physical) >= 0;
    }
  }
  return false;
}

void* PhysicalToVirtual(std::uint32_t physical, std::uint32_t size) {
  const std::int64_t offset = BackingOffset(physical, size);
  if (offset < 0) return nullptr;
  return PhysicalMemory() + offset;
}

bool VirtualToPhysical(const volatile void* address, std::uint32_t* physical) {
  if (!Attached()) return false;
  const auto* p = reinterpret_cast<const volatile std::uint8_t*>(address);
  const std::uint8_t* base = PhysicalMemory();
  if (p < base) return false;
  std::uint64_t offset = static_cast<std::uint64_t>(p - base);
  for (const Window& w : Windows()) {
    if (offset < w.size) {
      *physical = w.physical + static_cast<std::uint32_t>(offset);
      return true;
    }
    offset -= w.size;
  }
  return false;
}

std::uint32_t Read(std::uint32_t physical, unsigned width) {
  const int index = BlockIndexAt(physical);
  std::uint32_t value = 0;
  const Block* narrow = NarrowModelled(index, width);
  if (Modelled(index, width, physical)) {
    LockModels();
    value = ModelRead(index, physical);
    UnlockModels();
  } else if (narrow != nullptr && narrow->model->read_narrow != nullptr) {
    LockModels();
    value =
        narrow->model->read_narrow(*narrow, physical - narrow->physical, width, RegsOf(*narrow));
    UnlockModels();
  } else if (width == 8) {
    value = __atomic_load_n(Cell<std::uint8_t>(physical), __ATOMIC_SEQ_CST);
  } else if (width == 16) {
    value = __atomic_load_n(Cell<std::uint16_t>(physical), __ATOMIC_SEQ_CST);
  } else {
    value = __atomic_load_n(Cell<std::uint32_t>(physical), __ATOMIC_SEQ_CST);
  }
  Record(physical, width, AccessKind::kRead, value);
  return value;
}

void Write(std::uint32_t physical, unsigned width, std::uint32_t value) {
  const int index = BlockIndexAt(physical);
  Record(physical, width, AccessKind::kWrite, value);
  const Block* narrow = NarrowModelled(index, width);
  if (Modelled(index, width, physical)) {
    LockModels();
    ModelWrite(index, physical, value);
    UnlockModels();
  } else if (narrow != nullptr && narrow->model->write_narrow != nullptr) {
    LockModels();
    narrow->model->write_narrow(*narrow, physical - narrow->physical, width, value,
                                RegsOf(*narrow));
    UnlockModels();
  } else if (width == 8) {
    __atomic_store_n(Cell<std::uint8_t>(physical), static_cast<std::uint8_t>(value),
                     __ATOMIC_SEQ_CST);
  } else if (width == 16) {
    __atomic_store_n(Cell<std::uint16_t>(physical), static_cast<std::uint16_t>(value),
                     __ATOMIC_SEQ_CST);
  } else {
    __atomic_store_n(Cell<std::uint32_t>(physical), value, __ATOMIC_SEQ_CST);
  }
}

std::uint32_t CompareExchange32(std::uint32_t physical, std::uint32_t exchange,
                                std::uint32_t comparand) {
  const int index = BlockIndexAt(physical);
  std::uint32_t previous = comparand;
  if (Modelled(index, 32, physical)) {
    LockModels();
    previous = ModelRead(index, physical);
    if (previous == comparand) ModelWrite(index, physical, exchange);
    UnlockModels();
  } else {
    __atomic_compare_exchange_n(Cell<std::uint32_t>(physical), &previous, exchange, false,
                                __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
  }
  Record(physical, 32, AccessKind::kCompareExchange, exchange, previous, comparand);
  return previous;
}

std::uint32_t Peek32(std::uint32_t physical) {
  auto* cell = Cell<std::uint32_t>(physical);
  return cell == nullptr ? 0 : __atomic_load_n(cell, __ATOMIC_SEQ_CST);
}

void Poke32(std::uint32_t physical, std::uint32_t value) {
  auto* cell = Cell<std::uint32_t>(physical);
  if (cell != nullptr) __atomic_store_n(cell, value, __ATOMIC_SEQ_CST);
}

bool RefuseMapping(const char* block_name, bool refuse) {
  const Block* b = FindBlock(block_name);
  if (b == nullptr) return false;
  const std::uint64_t bit = std::uint64_t{1} << (b - Blocks().data());
  if (refuse) {
    Header()->refused_blocks.fetch_or(bit);
  } else {
    Header()->refused_blocks.fetch_and(~bit);
  }
  return true;
}

bool MappingRefused(std::uint32_t physical) {
  const int index = BlockIndexAt(physical);
  if (index < 0) return false;
  return (Header()->refused_blocks.load() >> index & 1) != 0;
}

void ResetBlocks() {
  for (const Block& b : Blocks()) {
    if (b.model != nullptr && b.model->reset != nullptr) {
      b.model->reset(b,
                     static_cast<volatile std::uint32_t*>(PhysicalToVirtual(b.physical, b.size)));
    }
  }
}

}  // namespace sim::board

// The register accessors of the library's platform layer on the host. An
// address outside the board's memory is plain memory to them.
extern "C" {

#define SIM_ACCESSORS(bits, type)                               \
  type SimRegRead##bits(const volatile void* reg) {             \
    std::uint32_t physical = 0;                                 \
    if (!sim::board::VirtualToPhysical(reg, &physical)) {       \
      return *static_cast<const volatile type*>(reg);           \
    }                                                           \
    return static_cast<type>(sim::board::Read(physical, bits)); \
  }                                                             \
  void SimRegWrite##bits(volatile void* reg, type value) {      \
    std::uint32_t physical = 0;                                 \
    if (!sim::board::VirtualToPhysical(reg, &physical)) {       \
      *static_cast<volatile type*>(reg) = value;                \
      return;                                                   \
    }                                                           \
    sim::board::Write(physical, bits, value);                   \
  }

SIM_ACCESSORS(32, std::uint32_t)
SIM_ACCESSORS(16, std::uint16_t)
SIM_ACCESSORS(8, std::uint8_t)

}  // extern "C"
