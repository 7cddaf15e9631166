// The kernel bridge "OEM1:": the driver through which the library reaches
// kernel services. Mappings point into the board's shared memory, register
// accesses reach the register models, interrupts reach the board-wide table.
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

#include <cstring>
#include <map>
#include <mutex>
#include <set>

#include "board/board.h"
#include "board/board_internal.h"
#include "board/bridge_services.h"
#include "board/interrupts.h"
#include "board/memory_map.h"
#include "frame/bridge_records.h"
#include "os/devices.h"
#include "os/process_id.h"
#include "os/sync_api.h"
#include "platform/coredll.h"

namespace sim::board {
namespace {

using namespace kestra;

constexpr DWORD kPageSize = 0x1000;
constexpr DWORD kPagePhysical = 0x400;  // VirtualCopy: the source is a physical address >> 8

// Mappings this process holds, by address, with the size each was made with.
// Two mappings of one block share an address; each is unmapped on its own.
struct Mappings {
  std::mutex lock;
  std::multimap<const void*, DWORD> sizes;
};
Mappings& M() {
  static Mappings* m = new Mappings;  // lives until the process ends
  return *m;
}

// Physically contiguous memory handed out from the board's DRAM window.
constexpr int kAllocations = 128;
struct Allocation {
  std::uint32_t physical;
  std::uint32_t size;
  std::uint32_t pid;  // the process it was handed to
};
struct Allocator {
  Allocation used[kAllocations];
};
Allocator& A() {
  static AreaSlot slot;
  return *static_cast<Allocator*>(SharedArea(slot, "phys_alloc", sizeof(Allocator)));
}

// The pool of physically contiguous memory: the top 16 MiB of the DRAM window.
constexpr Window kPool = {"POOL", 0x13000000, 0x01000000};
const Window& Dram() {
  return kPool;
}

// Memory of processes that have ended goes back to the pool.
void ReclaimDeadProcesses(Allocator& a) {
  for (Allocation& u : a.used) {
    if (u.size != 0 && ::kill(static_cast<pid_t>(u.pid), 0) != 0 && errno == ESRCH) u = {};
  }
}

// First fit in the pool. Sizes and alignments are taken in 64 bits, so that
// no request wraps round the 32-bit physical space: a request larger than the
// pool, or an alignment that leaves no candidate inside it, fails.
std::uint32_t AllocatePhysical(std::uint32_t size, std::uint32_t alignment_mask) {
  const Window& dram = Dram();
  if (size == 0 || size > dram.size) return 0;
  const std::uint64_t span = (std::uint64_t{size} + kPageSize - 1) & ~std::uint64_t{kPageSize - 1};
  const std::uint64_t align = (std::uint64_t{alignment_mask} | (kPageSize - 1)) + 1;
  const std::uint64_t end = std::uint64_t{dram.physical} + dram.size;
  LockModels();
  Allocator& a = A();
  ReclaimDeadProcesses(a);
  std::uint32_t found = 0;
  std::uint64_t candidate = (std::uint64_t{dram.physical} + align - 1) & ~(align - 1);
  while (candidate + span <= end) {
    const Allocation* clash = nullptr;
    for (const Allocation& u : a.used) {
      if (u.size != 0 && candidate < std::uint64_t{u.physical} + u.size &&
          u.physical < candidate + span) {
        clash = &u;
        break;
      }
    }
    if (clash == nullptr) {
      for (Allocation& u : a.used) {
        if (u.size == 0) {
          u = {static_cast<std::uint32_t>(candidate), static_cast<std::uint32_t>(span),
               sim::os::ProcessId()};
          found = u.physical;
          break;
        }
      }
      break;
    }
    // Past the allocation in the way, to the next aligned address.
    candidate = (std::uint64_t{clash->physical} + clash->size + align - 1) & ~(align - 1);
  }
  UnlockModels();
  return found;
}

bool FreePhysical(std::uint32_t physical) {
  LockModels();
  bool freed = false;
  for (Allocation& u : A().used) {
    if (u.size != 0 && u.physical == physical) {
      u = {};
      freed = true;
    }
  }
  UnlockModels();
  return freed;
}

template <class Record>
bool Input(LPVOID in, DWORD in_size, Record* r) {
  if (in == nullptr || in_size < sizeof(Record)) return false;
  std::memcpy(r, in, sizeof(Record));
  return true;
}

template <class Value>
bool Output(LPVOID out, DWORD out_size, LPDWORD returned, Value value) {
  if (out == nullptr || out_size < sizeof(Value)) return false;
  std::memcpy(out, &value, sizeof(Value));
  if (returned != nullptr) *returned = sizeof(Value);
  return true;
}

BOOL MapIoSpace(LPVOID in, DWORD in_size, LPVOID out, DWORD out_size, LPDWORD returned) {
  BridgeMapIoSpace r;
  if (!Input(in, in_size, &r) || r.physical_high != 0 || r.size == 0) return FALSE;
  if (!Mappable(r.physical_low, r.size) || MappingRefused(r.physical_low)) return FALSE;
  void* address = PhysicalToVirtual(r.physical_low, r.size);
  if (address == nullptr) return FALSE;
  {
    Mappings& m = M();
    std::lock_guard<std::mutex> guard(m.lock);
    m.sizes.emplace(address, r.size);
  }
  return Output(out, out_size, returned, address);
}

BOOL UnmapIoSpace(LPVOID in, DWORD in_size) {
  BridgeUnmapIoSpace r;
  if (!Input(in, in_size, &r)) return FALSE;
  Mappings& m = M();
  std::lock_guard<std::mutex> guard(m.lock);
  // An unmap must name a live mapping with the size it was made with.
  auto [first, last] = m.sizes.equal_range(r.address);
  for (auto it = first; it != last; ++it) {
    if (it->second == r.size) {
      m.sizes.erase(it);
      return TRUE;
    }
  }
  return FALSE;
}

BOOL RegisterAccess(LPVOID in, DWORD in_size, LPVOID out, DWORD out_size, LPDWORD returned) {
  BridgeRegisterAccess r;
  if (!Input(in, in_size, &r)) return FALSE;
  const unsigned width = (r.kind & kAccess8) != 0 ? 8 : (r.kind & kAccess16) != 0 ? 16 : 32;
  if ((r.kind & (kAccess8 | kAccess16 | kAccess32)) == 0) return FALSE;
  // The processor faults on a register access that is not aligned to its
  // width; the kernel refuses it rather than tearing the access.
  if (r.physical % (width / 8) != 0) return FALSE;
  if (PhysicalToVirtual(r.physical, width / 8) == nullptr) return FALSE;
  if ((r.kind & kAccessWrite) != 0) {
    Write(r.physical, width, r.value);
    return TRUE;
  }
  if ((r.kind & kAccessRead) == 0) return FALSE;
  const std::uint32_t value = Read(r.physical, width);
  if (width == 8) return Output(out, out_size, returned, static_cast<std::uint8_t>(value));
  if (width == 16) return Output(out, out_size, returned, static_cast<std::uint16_t>(value));
  return Output(out, out_size, returned, value);
}

BOOL AllocMap(LPVOID in, DWORD in_size, LPVOID out, DWORD out_size, LPDWORD returned) {
  BridgeAllocMap r;
  if (!Input(in, in_size, &r) || (r.physical & (kPageSize - 1)) != 0 || r.size == 0) {
    return FALSE;
  }
  void* address = PhysicalToVirtual(r.physical, r.size);
  if (address == nullptr) return FALSE;
  return Output(out, out_size, returned, address);
}

BOOL AllocPhys(LPVOID in, DWORD in_size, LPVOID out, DWORD out_size, LPDWORD returned) {
  BridgeAllocPhys r;
  if (!Input(in, in_size, &r)) return FALSE;
  const std::uint32_t physical = AllocatePhysical(r.size, r.alignment_mask);
  if (physical == 0) return FALSE;
  r.physical = physical;
  r.address = PhysicalToVirtual(physical, r.size);
  return Output(out, out_size, returned, r);
}

BOOL FreePhys(LPVOID in, DWORD in_size) {
  BridgeAddress r;
  std::uint32_t physical = 0;
  if (!Input(in, in_size, &r) || !VirtualToPhysical(r.address, &physical)) return FALSE;
  return FreePhysical(physical) ? TRUE : FALSE;
}

BOOL VirtualCopy(LPVOID in, DWORD in_size) {
  BridgeVirtualCopy r;
  if (!Input(in, in_size, &r)) return FALSE;
  const auto destination = reinterpret_cast<std::uintptr_t>(r.destination);
  if ((r.protection & kPagePhysical) == 0 || destination % kPageSize != 0 || r.size == 0) {
    return FALSE;
  }
  const std::uint32_t physical =
      static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(r.source) << 8);
  const std::int64_t offset = BackingOffset(physical, r.size);
  if (offset < 0 || offset % kPageSize != 0) return FALSE;
  const int fd = ::open((Directory() + "/phys.bin").c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return FALSE;
  // The destination must be free address space: a copy never replaces memory
  // the process already uses.
  void* p = ::mmap(r.destination, r.size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED_NOREPLACE,
                   fd, offset);
  ::close(fd);
  if (p == MAP_FAILED) return FALSE;
  if (p != r.destination) {  // a kernel without NOREPLACE treats it as a hint
    ::munmap(p, r.size);
    return FALSE;
  }
  return TRUE;
}

// Installed interrupt chain handlers of this process. Their handles are the
// kernel libraries that OEM_KernelLibIoControl addresses.
struct ChainHandlers {
  std::mutex lock;
  std::uintptr_t next = 0x4000;
  std::set<std::uintptr_t> live;
};
ChainHandlers& H() {
  static ChainHandlers* h = new ChainHandlers;  // lives until the process ends
  return *h;
}

bool LiveChainHandler(HANDLE handle) {
  ChainHandlers& h = H();
  std::lock_guard<std::mutex> guard(h.lock);
  return h.live.count(reinterpret_cast<std::uintptr_t>(handle)) != 0;
}

BOOL LoadChainHandler(LPVOID in, DWORD in_size, LPVOID out, DWORD out_size, LPDWORD returned) {
  BridgeChainHandler r;
  if (!Input(in, in_size, &r) || r.file_name[0] == 0 || r.function_name[0] == 0) return FALSE;
  if (out == nullptr || out_size < sizeof(BridgeHandle)) return FALSE;
  ChainHandlers& h = H();
  std::lock_guard<std::mutex> guard(h.lock);
  h.next += 4;
  h.live.insert(h.next);
  return Output(out, out_size, returned, BridgeHandle{reinterpret_cast<HANDLE>(h.next)});
}

BOOL FreeChainHandler(LPVOID in, DWORD in_size) {
  BridgeHandle r;
  if (!Input(in, in_size, &r)) return FALSE;
  ChainHandlers& h = H();
  std::lock_guard<std::mutex> guard(h.lock);
  return h.live.erase(reinterpret_cast<std::uintptr_t>(r.handle)) != 0 ? TRUE : FALSE;
}

// A request to an installed handler: the simulated handlers take every code
// and reply with nothing. A handle that names no handler fails.
BOOL KernelLibIoControl(LPVOID in, DWORD in_size, LPDWORD returned) {
  BridgeKernelLibIoControl r;
  if (!Input(in, in_size, &r)) return FALSE;
  if (!LiveChainHandler(r.module)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (returned != nullptr) *returned = 0;
  return TRUE;
}

BOOL InterruptInitialize(LPVOID in, DWORD in_size) {
  BridgeInterruptInit r;
  if (!Input(in, in_size, &r)) return FALSE;
  const sim::os::ObjectRef event = sim::os::EventRef(r.event);
  return RegisterInterrupt(r.sysintr, event) ? TRUE : FALSE;
}

template <void (*Action)(std::uint32_t)>
BOOL OnInterrupt(LPVOID in, DWORD in_size) {
  BridgeInterruptId r;
  if (!Input(in, in_size, &r)) return FALSE;
  Action(r.sysintr);
  return TRUE;
}

void SetEventOf(std::uint32_t sysintr) {
  SignalInterruptEvent(sysintr);
}

BOOL InterruptMask(LPVOID in, DWORD in_size) {
  BridgeInterruptMask r;
  if (!Input(in, in_size, &r)) return FALSE;
  MaskInterrupt(r.sysintr, r.disable != 0);
  return TRUE;
}

class BridgeDevice : public sim::os::KernelObject {
 public:
  BOOL IoControl(DWORD code, LPVOID in, DWORD in_size, LPVOID out, DWORD out_size,
                 LPDWORD returned) override {
    switch (code) {
      case IOCTL_BRIDGE_MAP_IO_SPACE:
        return MapIoSpace(in, in_size, out, out_size, returned);
      case IOCTL_BRIDGE_UNMAP_IO_SPACE:
        return UnmapIoSpace(in, in_size);
      case IOCTL_BRIDGE_REGISTER_ACCESS:
        return RegisterAccess(in, in_size, out, out_size, returned);
      case IOCTL_BRIDGE_ALLOC_MAP:
        return AllocMap(in, in_size, out, out_size, returned);
      case IOCTL_BRIDGE_ALLOC_PHYS:
        return AllocPhys(in, in_size, out, out_size, returned);
      case IOCTL_BRIDGE_FREE_PHYS:
        return FreePhys(in, in_size);
      case IOCTL_BRIDGE_VIRTUAL_COPY:
        return VirtualCopy(in, in_size);
      case IOCTL_BRIDGE_LOAD_CHAIN_HANDLER:
        return LoadChainHandler(in, in_size, out, out_size, returned);
      case IOCTL_BRIDGE_FREE_CHAIN_HANDLER:
        return FreeChainHandler(in, in_size);
      case IOCTL_BRIDGE_KERNEL_LIB_IOCONTROL:
        return KernelLibIoControl(in, in_size, returned);
      case IOCTL_BRIDGE_INTERRUPT_INITIALIZE:
        return InterruptInitialize(in, in_size);
      case IOCTL_BRIDGE_INTERRUPT_DONE:
        return OnInterrupt<InterruptDone>(in, in_size);
      case IOCTL_BRIDGE_INTERRUPT_DISABLE:
        return OnInterrupt<DisableInterrupt>(in, in_size);
      case IOCTL_BRIDGE_SET_INTERRUPT_EVENT:
        return OnInterrupt<SetEventOf>(in, in_size);
      case IOCTL_BRIDGE_INTERRUPT_MASK:
        return InterruptMask(in, in_size);
      case IOCTL_BRIDGE_FS_POWER:
        return TRUE;
      default:
        return BridgeService(code, in, in_size, out, out_size, returned);
    }
  }
  const char* DeviceName() const override { return "OEM1:"; }
};

const bool g_registered = [] {
  sim::os::RegisterDevice(u"OEM1:", [](DWORD, DWORD) -> std::shared_ptr<sim::os::KernelObject> {
    if (HasFault(kFaultBridgeAbsent)) return nullptr;
    return std::make_shared<BridgeDevice>();
  });
  return true;
}();

}  // namespace

void DropProcessMappings() {
  Mappings& m = M();
  std::lock_guard<std::mutex> guard(m.lock);
  m.sizes.clear();
}

std::size_t LiveMappings() {
  Mappings& m = M();
  std::lock_guard<std::mutex> guard(m.lock);
  return m.sizes.size();
}

}  // namespace sim::board
