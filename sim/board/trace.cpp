#include "board/trace.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "board/access_record.h"
#include "board/board_internal.h"
#include "board/memory_map.h"
#include "os/process_id.h"

namespace sim::board {
namespace {

constexpr std::uint64_t kRequestCapacity = 1u << 12;

// A ring of entries shared by the board's processes. A writer claims a slot
// by number and publishes it by storing that number last; readers skip
// slots whose number does not match (still being written, or overwritten).
template <class Entry, std::uint64_t Capacity>
struct Ring {
  std::atomic<std::uint64_t> next;      // number of the next entry
  std::atomic<std::uint64_t> cleared;   // entries before this one are gone
  alignas(64) Entry entries[Capacity];  // apart from the numbers every writer takes

  // Claims the next slot, has fill write it, then publishes it.
  template <class Fill>
  void Emplace(Fill fill) {
    static_assert(offsetof(Entry, sequence) == 0, "the number comes first");
    const std::uint64_t n = next.fetch_add(1) + 1;
    Entry& slot = entries[(n - 1) % Capacity];
    __atomic_store_n(&slot.sequence, 0, __ATOMIC_RELAXED);
    fill(slot);
    __atomic_store_n(&slot.sequence, n, __ATOMIC_RELEASE);
  }

  template <class Out>
  void Read(Out out) const {
    const std::uint64_t end = next.load();
    std::uint64_t begin = cleared.load();
    if (end - begin > Capacity) begin = end - Capacity;
    for (std::uint64_t n = begin + 1; n <= end; ++n) {
      const Entry& slot = entries[(n - 1) % Capacity];
      if (__atomic_load_n(&slot.sequence, __ATOMIC_ACQUIRE) != n) continue;
      out(slot);
    }
  }
};

// The register accesses: a ring of pieces, each written by one thread of
// one process, which takes the next piece when its own is full. A record
// costs its writer no shared counter, and no page another process writes;
// the ring's whole room stays there for one busy process. A piece is
// published by its state word (PieceState): the writer stores it after each
// record, a reader copies the records it counts and keeps them if the piece
// was not taken again meanwhile.
// The ring is kLanes lanes, each a ring of pieces of its own, and a thread
// takes its pieces in lanes it wrote before while it may: a line another
// processor wrote last is a slow store, and a lane that one process writes
// comes round to lines its own processor wrote. A piece lasts until at
// least kLasts pieces have been taken after it; when the thread's lane
// comes round to a younger one, the thread moves on to one of its recent
// lanes whose pieces are all old, else to room, else to the lane written
// longest ago. One busy process so comes to hold every lane, and busy
// processes each keep to lanes of their own.
// The ring has room for every read of a driver that polls a register for
// milliseconds (a busy wait records each one); the area is sparse, so only
// the records written take space.
constexpr std::uint64_t kPieceUnits = detail::kPieceUnits;
constexpr std::uint64_t kPieces = 4096;  // two million reads and writes
constexpr std::uint64_t kLanes = 64;
constexpr std::uint64_t kLanePieces = kPieces / kLanes;
constexpr std::uint64_t kLasts = kPieces / 2;  // a million reads and writes

static_assert(sizeof(PackedUnit) * kPieceUnits % 4096 == 0, "a piece is whole pages long");
static_assert(kPieceUnits < (1u << kPieceCountBits), "a piece's count fits its state");
static_assert(kPieces % kLanes == 0, "lanes of equal length");
static_assert(kLanes <= 256, "a thread's recent lanes are bytes");

// The lanes a thread took its pieces from: the last and those before it.
struct ThreadLanes {
  std::uint32_t pid;  // the process they are of (a child starts again)
  std::uint32_t lane;
  std::uint32_t recent_next;  // where the next of recent goes
  std::uint8_t recent[16];
};
constinit thread_local ThreadLanes t_lanes{};

struct Accesses {
  std::atomic<std::uint64_t> taken;  // pieces taken in every lane so far
  struct alignas(64) Lane {
    std::atomic<std::uint64_t> next;     // pieces taken in the lane so far
    std::atomic<std::uint64_t> cleared;  // the lane's pieces before this one are gone
    std::atomic<std::uint64_t> last;     // when its latest piece was taken (Place::taken)
    // The lane's epoch: the count of clears above 32 bits, the lap of its
    // latest piece taken below (a taker raises it before it writes its
    // place). A writer takes a new piece when it moved. Read with every
    // record, so apart from the count of pieces, which writers move.
    alignas(64) std::atomic<std::uint64_t> clears;
  };
  alignas(64) Lane lanes[kLanes];
  // What each place holds now (PieceState), and the process writing it: a
  // cache line each, as the writer stores the state with every record.
  struct alignas(64) Place {
    std::atomic<std::uint64_t> state;
    std::atomic<std::uint64_t> first_clock;  // the clock its records count from
    std::atomic<std::uint64_t> taken;        // the count of pieces taken with it, 0 if none
    std::atomic<std::uint32_t> pid;
  };
  Place places[kPieces];  // lane by lane
  alignas(64) PackedUnit units[kPieces][kPieceUnits];
};

struct Records {
  Accesses accesses;
  Ring<DeviceRequest, kRequestCapacity> requests;
};

Records& R() {
  static AreaSlot slot;
  return *static_cast<Records*>(SharedArea(slot, "records", sizeof(Records)));
}

// Moves clock up to at least value.
void Raise(std::atomic<std::uint64_t>& clock, std::uint64_t value) {
  std::uint64_t seen = clock.load(std::memory_order_relaxed);
  while (seen < value && !clock.compare_exchange_weak(seen, value, std::memory_order_relaxed)) {
  }
}

void LeaveAtExit() {
  if (Attached()) LeaveRecords();
}

}  // namespace

namespace detail {

std::atomic<std::uint64_t> g_clock{0};
std::atomic<std::uint64_t> g_joined{0};
constinit thread_local RecordPiece t_piece{};

// What was done on the board before this process came to it (by the process
// that started this one, say) comes before what it does.
void JoinClock(std::uint64_t generation) {
  static const bool left_at_exit = std::atexit(LeaveAtExit) == 0;
  (void)left_at_exit;
  for (const BlockLock& lock : g_view.header->block_locks) Raise(g_clock, lock.clock.load());
  g_joined.store(generation, std::memory_order_relaxed);
}

namespace {

// The places of the ring whose pages this process has mapped. A process's
// first write to a page of the shared ring is a page fault, a microsecond or
// more; asking for a run of pages at once costs a fraction of that a page.
// The run starts at one piece and doubles with each run asked for, up to
// kMostAhead, so that a process that records little maps little.
constexpr std::uint64_t kMostAhead = 64;
struct Mapped {
  std::atomic<std::uint32_t> pid;  // the process the bits are of (a child starts again)
  std::atomic<std::uint64_t> ahead;
  std::atomic<std::uint64_t> bits[kPieces / 64];
};
Mapped g_mapped;

void MapAhead(Accesses& a, std::uint64_t place, std::uint32_t pid) {
  if (g_mapped.pid.load(std::memory_order_relaxed) != pid) {
    for (auto& word : g_mapped.bits) word.store(0, std::memory_order_relaxed);
    g_mapped.ahead.store(1, std::memory_order_relaxed);
    g_mapped.pid.store(pid, std::memory_order_relaxed);
  }
  auto& word = g_mapped.bits[place / 64];
  if ((word.load(std::memory_order_relaxed) >> place % 64 & 1) != 0) return;
  const std::uint64_t ahead = g_mapped.ahead.load(std::memory_order_relaxed);
  const std::uint64_t end = std::min(place + ahead, (place / kLanePieces + 1) * kLanePieces);
  if (ahead < kMostAhead) g_mapped.ahead.store(ahead * 2, std::memory_order_relaxed);
  for (std::uint64_t i = place; i < end; ++i) {
    g_mapped.bits[i / 64].fetch_or(std::uint64_t{1} << i % 64, std::memory_order_relaxed);
  }
  // Whole pages around the pieces and their places; a kernel without the
  // call leaves the pages to fault in one by one.
  auto populate = [](const void* from, const void* to) {
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(from) & ~(page - 1);
    const std::uintptr_t stop = reinterpret_cast<std::uintptr_t>(to);
    ::madvise(reinterpret_cast<void*>(begin), stop - begin, MADV_POPULATE_WRITE);
  };
  populate(a.units[place], a.units[end - 1] + kPieceUnits);
  populate(&a.places[place], &a.places[end - 1] + 1);
}

// Whether lane l has room: a place never taken, or gone with a clear.
bool HasRoom(const Accesses& a, std::uint64_t l) {
  const Accesses::Lane& lane = a.lanes[l];
  return lane.next.load(std::memory_order_relaxed) - lane.cleared.load(std::memory_order_relaxed) <
         kLanePieces;
}

// When the piece lane l's next take would write over was taken: 0 for room.
std::uint64_t PieceToGo(const Accesses& a, std::uint64_t l) {
  if (HasRoom(a, l)) return 0;
  const std::uint64_t next = a.lanes[l].next.load(std::memory_order_relaxed);
  return a.places[l * kLanePieces + next % kLanePieces].taken.load(std::memory_order_relaxed);
}

// The lane the thread's next piece comes from, the now-th piece taken: the
// lane of its last piece while the piece to go there is old.
std::uint32_t LaneFor(const Accesses& a, std::uint32_t pid, std::uint64_t now) {
  ThreadLanes& p = t_lanes;
  auto old = [&](std::uint64_t taken) { return taken == 0 || now - taken >= kLasts; };
  // A lane whose pieces are all old, or that has room.
  auto usable = [&](std::uint64_t l) {
    return HasRoom(a, l) || old(a.lanes[l].last.load(std::memory_order_relaxed));
  };
  if (p.pid != pid) {
    p.pid = pid;
    p.lane = pid % kLanes;
    std::fill(std::begin(p.recent), std::end(p.recent), p.lane);
  }
  if (old(PieceToGo(a, p.lane))) return p.lane;
  for (const std::uint8_t l : p.recent) {
    if (l != p.lane && usable(l)) return p.lane = l;
  }
  // Else room, or the lane written longest ago, whose pieces are then all
  // old; or when none is, the lane whose piece to go is oldest.
  std::uint32_t lane = 0;
  std::uint64_t last = ~std::uint64_t{0};
  for (std::uint32_t l = 0; l < kLanes && last != 0; ++l) {
    const std::uint64_t its = HasRoom(a, l) ? 0 : a.lanes[l].last.load(std::memory_order_relaxed);
    if (its < last) {
      lane = l;
      last = its;
    }
  }
  if (!old(last)) {
    std::uint64_t to_go = ~std::uint64_t{0};
    for (std::uint32_t l = 0; l < kLanes; ++l) {
      const std::uint64_t its = PieceToGo(a, l);
      if (its < to_go) {
        lane = l;
        to_go = its;
      }
    }
  }
  p.lane = lane;
  p.recent[p.recent_next++ % std::size(p.recent)] = static_cast<std::uint8_t>(p.lane);
  return p.lane;
}

}  // namespace

void TakeRecordPiece(RecordPiece& p, std::uint64_t generation, std::uint32_t pid) {
  Accesses& a = R().accesses;
  const std::uint64_t now = a.taken.fetch_add(1) + 1;
  const std::uint32_t l = LaneFor(a, pid, now);
  Accesses::Lane& lane = a.lanes[l];
  const std::uint64_t n = lane.next.fetch_add(1);
  const std::uint64_t place = l * kLanePieces + n % kLanePieces;
  const auto lap = static_cast<std::uint32_t>(n / kLanePieces);
  std::uint64_t clears = lane.clears.load(std::memory_order_acquire);
  while (static_cast<std::uint32_t>(clears) < lap &&
         !lane.clears.compare_exchange_weak(clears, (clears & ~std::uint64_t{0xFFFFFFFF}) | lap,
                                            std::memory_order_acq_rel)) {
  }
  // The epoch the piece is valid in is that of its own lap: a piece taken
  // as the next lap had begun is given up at its first record.
  clears = (clears & ~std::uint64_t{0xFFFFFFFF}) | lap;
  MapAhead(a, place, pid);
  a.places[place].taken.store(now, std::memory_order_relaxed);
  lane.last.store(now, std::memory_order_relaxed);
  a.places[place].pid.store(pid, std::memory_order_relaxed);
  a.places[place].state.store(PieceState(n + 1, 0), std::memory_order_relaxed);
  // A reader that sees one of this piece's records sees it taken again.
  std::atomic_thread_fence(std::memory_order_release);
  Accesses::Place& at = a.places[place];
  p = {generation,      pid,         0, clears, n + 1, 0, a.units[place], &at.state,
       &at.first_clock, &lane.clears};
}

}  // namespace detail

using detail::g_clock;

void HandedOn(std::uint64_t object_clock) {
  Raise(g_clock, object_clock);
}

std::uint64_t HandOff(std::uint64_t object_clock) {
  return std::max(object_clock, g_clock.load(std::memory_order_relaxed));
}

void RecordRequest(const DeviceRequest& request) {
  R().requests.Emplace([&](DeviceRequest& slot) {
    constexpr std::size_t kNumber = sizeof request.sequence;
    std::memcpy(reinterpret_cast<char*>(&slot) + kNumber,
                reinterpret_cast<const char*>(&request) + kNumber, sizeof request - kNumber);
  });
}

void LeaveRecords() {
  Raise(Header()->clock_floor, g_clock.load());
}

namespace {

// The record a reader gets of a packed one, its block and offset found again
// from its address as the access found them.
RegisterAccess Unpacked(const PackedAccess& r, std::uint64_t first, std::uint32_t pid) {
  RegisterAccess out{};
  out.clock = first + r.clock;
  out.physical = r.physical;
  int block = -1;
  AccessPlace(r.physical, &block, &out.offset);
  out.block = static_cast<std::int16_t>(block);
  out.width = r.width;
  out.kind = r.kind;
  out.value = r.value;
  out.pid = pid;
  out.step = r.step;
  return out;
}

}  // namespace

std::vector<RegisterAccess> RegisterAccesses() {
  const Accesses& a = R().accesses;
  std::vector<RegisterAccess> out;
  std::vector<PackedUnit> piece(kPieceUnits);
  for (std::uint64_t l = 0; l < kLanes; ++l) {
    const Accesses::Lane& lane = a.lanes[l];
    const std::uint64_t end = lane.next.load();
    const std::uint64_t begin =
        std::max(lane.cleared.load(), end > kLanePieces ? end - kLanePieces : 0);
    for (std::uint64_t n = begin; n < end; ++n) {
      const std::uint64_t place = l * kLanePieces + n % kLanePieces;
      const Accesses::Place& at = a.places[place];
      const std::uint64_t seen = at.state.load(std::memory_order_acquire);
      if (seen >> kPieceCountBits != n + 1) continue;
      const std::uint32_t pid = at.pid.load(std::memory_order_relaxed);
      const std::uint64_t first = at.first_clock.load(std::memory_order_relaxed);
      const std::size_t count =
          std::min<std::size_t>(seen & ((1u << kPieceCountBits) - 1), kPieceUnits);
      std::memcpy(piece.data(), a.units[place], count * sizeof(PackedUnit));
      // Its writer may have taken the place again while it was copied.
      std::atomic_thread_fence(std::memory_order_acquire);
      if (at.state.load(std::memory_order_relaxed) >> kPieceCountBits != n + 1) continue;
      for (std::size_t i = 0; i < count; i += UnitsOf(piece[i].access.kind)) {
        RegisterAccess r = Unpacked(piece[i].access, first, pid);
        if (r.kind == AccessKind::kCompareExchange && i + 1 < count) {
          r.previous = piece[i + 1].operands.previous;
          r.comparand = piece[i + 1].operands.comparand;
        }
        out.push_back(r);
      }
    }
  }
  std::sort(out.begin(), out.end(), [](const RegisterAccess& x, const RegisterAccess& y) {
    if (x.clock != y.clock) return x.clock < y.clock;
    return x.pid != y.pid ? x.pid < y.pid : x.step < y.step;
  });
  return out;
}

std::vector<DeviceRequest> DeviceRequests() {
  std::vector<DeviceRequest> out;
  R().requests.Read([&](const DeviceRequest& r) { out.push_back(r); });
  return out;
}

void ClearRecords() {
  Records& r = R();
  for (auto& lane : r.accesses.lanes) {
    lane.cleared = lane.next.load();
    lane.clears.fetch_add(std::uint64_t{1} << 32);
  }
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
                  static_cast<unsigned long long>(a.clock), kKinds[static_cast<int>(a.kind)], block,
                  a.offset, a.width, a.value, a.previous, a.comparand, a.pid);
  } else {
    std::snprintf(line, sizeof line, "%8llu %-7s %-8s +0x%05X %2u 0x%08X pid %u",
                  static_cast<unsigned long long>(a.clock), kKinds[static_cast<int>(a.kind)], block,
                  a.offset, a.width, a.value, a.pid);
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
