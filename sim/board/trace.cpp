#include "board/trace.h"

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "board/board_internal.h"
#include "board/memory_map.h"

namespace sim::board {
namespace {

// Room for every read of a driver that polls a register for milliseconds
// (a busy wait records each one); the area is sparse, so only the records
// written take space.
constexpr std::uint64_t kAccessCapacity = 1u << 20;
constexpr std::uint64_t kRequestCapacity = 1u << 12;

// A ring shared by the board's processes. A writer claims a slot by number
// and publishes it by storing that number last; readers skip slots whose
// number does not match (still being written, or overwritten).
template <class Entry, std::uint64_t Capacity>
struct Ring {
  std::atomic<std::uint64_t> next;      // number of the next entry
  std::atomic<std::uint64_t> cleared;   // entries before this one are gone
  alignas(64) Entry entries[Capacity];  // apart from the numbers every writer takes

  // Claims the next slot, has fill write it, then publishes it.
  template <class Fill>
  void Emplace(Fill fill) {
    const std::uint64_t n = next.fetch_add(1) + 1;
    Entry& slot = entries[(n - 1) % Capacity];
    __atomic_store_n(&slot.sequence, 0, __ATOMIC_RELAXED);
    fill(slot);
    __atomic_store_n(&slot.sequence, n, __ATOMIC_RELEASE);
  }

  void Push(const Entry& e) {
    static_assert(offsetof(Entry, sequence) == 0, "the number comes first");
    constexpr std::size_t kNumber = sizeof e.sequence;
    const std::uint64_t n = next.fetch_add(1) + 1;
    Entry& slot = entries[(n - 1) % Capacity];
    __atomic_store_n(&slot.sequence, 0, __ATOMIC_RELAXED);
    std::memcpy(reinterpret_cast<char*>(&slot) + kNumber,
                reinterpret_cast<const char*>(&e) + kNumber, sizeof e - kNumber);
    __atomic_store_n(&slot.sequence, n, __ATOMIC_RELEASE);
  }

  std::vector<Entry> Read() const {
    std::vector<Entry> out;
    const std::uint64_t end = next.load();
    std::uint64_t begin = cleared.load();
    if (end - begin > Capacity) begin = end - Capacity;
    for (std::uint64_t n = begin + 1; n <= end; ++n) {
      const Entry& slot = entries[(n - 1) % Capacity];
      if (__atomic_load_n(&slot.sequence, __ATOMIC_ACQUIRE) != n) continue;
      out.push_back(slot);
    }
    return out;
  }
};

struct Records {
  Ring<RegisterAccess, kAccessCapacity> accesses;
  Ring<DeviceRequest, kRequestCapacity> requests;
};

Records& R() {
  static AreaSlot slot;
  return *static_cast<Records*>(SharedArea(slot, "records", sizeof(Records)));
}

}  // namespace

void RecordAccess(const RegisterAccess& access) {
  R().accesses.Push(access);
}

void RecordAccess(std::uint32_t physical, int block, unsigned width, AccessKind kind,
                  std::uint32_t offset, std::uint32_t value, std::uint32_t previous,
                  std::uint32_t comparand, std::uint32_t pid) {
  R().accesses.Emplace([&](RegisterAccess& a) {
    a.physical = physical;
    a.block = static_cast<std::int16_t>(block);
    a.width = static_cast<std::uint8_t>(width);
    a.kind = kind;
    a.offset = offset;
    a.value = value;
    a.previous = previous;
    a.comparand = comparand;
    a.pid = pid;
  });
}
void RecordRequest(const DeviceRequest& request) {
  R().requests.Push(request);
}

std::vector<RegisterAccess> RegisterAccesses() {
  return R().accesses.Read();
}
std::vector<DeviceRequest> DeviceRequests() {
  return R().requests.Read();
}

void ClearRecords() {
  Records& r = R();
  r.accesses.cleared = r.accesses.next.load();
  r.requests.cleared = r.requests.next.load();
}

void SetRecording(bool on) {
  Header()->recording = on ? 1 : 0;
}
bool Recording() {
  return Header()->recording.load(std::memory_order_relaxed) != 0;
}

std::string Describe(const RegisterAccess& a) {
  static const char* const kKinds[] = {"?", "read", "write", "cmpxchg"};
  const char* block = a.block >= 0 ? Blocks()[static_cast<std::size_t>(a.block)].name : "-";
  char line[160];
  if (a.kind == AccessKind::kCompareExchange) {
    std::snprintf(line, sizeof line,
                  "%8llu %-7s %-8s +0x%05X %2u 0x%08X (found 0x%08X, expected 0x%08X) pid %u",
                  static_cast<unsigned long long>(a.sequence), kKinds[static_cast<int>(a.kind)],
                  block, a.offset, a.width, a.value, a.previous, a.comparand, a.pid);
  } else {
    std::snprintf(line, sizeof line, "%8llu %-7s %-8s +0x%05X %2u 0x%08X pid %u",
                  static_cast<unsigned long long>(a.sequence), kKinds[static_cast<int>(a.kind)],
                  block, a.offset, a.width, a.value, a.pid);
  }
  return line;
}

std::string Describe(const DeviceRequest& r) {
  char line[96];
  std::snprintf(line, sizeof line, "%8llu %-6s code 0x%08X in %3u out %3u result %u pid %u:",
                static_cast<unsigned long long>(r.sequence), r.device, r.code, r.input_size,
                r.output_size, r.result, r.pid);
  std::string s = line;
  const std::uint32_t shown = r.input_size < kRequestBytes ? r.input_size : kRequestBytes;
  for (std::uint32_t i = 0; i < shown; ++i) {
    char byte[4];
    std::snprintf(byte, sizeof byte, " %02X", r.input[i]);
    s += byte;
  }
  return s;
}

}  // namespace sim::board
