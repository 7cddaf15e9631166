// The board-wide record of I2C transactions: a ring shared by the board's
// processes, so that the tool can show what an earlier run sent.
#include <atomic>
#include <cstdio>
#include <cstring>

#include "board/board.h"
#include "board/i2c_internal.h"

namespace sim::board {
namespace {

constexpr std::uint64_t kCapacity = 2048;

// A writer claims a slot by number and publishes it by storing that number
// last; readers skip slots whose number does not match.
struct Ring {
  std::atomic<std::uint64_t> next;
  std::atomic<std::uint64_t> cleared;
  I2cTransaction entries[kCapacity];
};

Ring& R() {
  static AreaSlot slot;
  return *static_cast<Ring*>(SharedArea(slot, "i2c_records", sizeof(Ring)));
}

}  // namespace

void RecordI2cTransaction(const I2cTransaction& transaction) {
  Ring& r = R();
  const std::uint64_t n = r.next.fetch_add(1) + 1;
  I2cTransaction& slot = r.entries[(n - 1) % kCapacity];
  __atomic_store_n(&slot.sequence, 0, __ATOMIC_RELAXED);
  std::memcpy(reinterpret_cast<char*>(&slot) + sizeof slot.sequence,
              reinterpret_cast<const char*>(&transaction) + sizeof transaction.sequence,
              sizeof transaction - sizeof transaction.sequence);
  __atomic_store_n(&slot.sequence, n, __ATOMIC_RELEASE);
}

std::vector<I2cTransaction> I2cTransactions() {
  const Ring& r = R();
  std::vector<I2cTransaction> out;
  const std::uint64_t end = r.next.load();
  std::uint64_t begin = r.cleared.load();
  if (end - begin > kCapacity) begin = end - kCapacity;
  for (std::uint64_t n = begin + 1; n <= end; ++n) {
    const I2cTransaction& slot = r.entries[(n - 1) % kCapacity];
    if (__atomic_load_n(&slot.sequence, __ATOMIC_ACQUIRE) != n) continue;
    out.push_back(slot);
  }
  return out;
}

void ClearI2cTransactions() {
  Ring& r = R();
  r.cleared = r.next.load();
}

std::string Describe(const I2cTransaction& t) {
  char line[112];
  std::snprintf(line, sizeof line,
                "%8llu bus %u %-4s pid %u:", static_cast<unsigned long long>(t.sequence), t.bus,
                t.ok ? "ok" : "FAIL", t.pid);
  std::string s = line;
  for (std::size_t i = 0; i < t.packet_count && i < kI2cRecordedPackets; ++i) {
    const I2cPacketRecord& p = t.packets[i];
    // The 8-bit form leads, as the library's callers give addresses.
    std::snprintf(line, sizeof line, " [%s 0x%02X (7-bit 0x%02X) len %u",
                  p.direction == 1 ? "W" : "R", static_cast<unsigned>(p.address << 1 & 0xFF),
                  p.address, p.length);
    s += line;
    const bool shown = p.direction == 1 || p.result == kI2cPacketDone;
    for (std::size_t b = 0; shown && b < p.length && b < kI2cRecordedBytes; ++b) {
      std::snprintf(line, sizeof line, " %02X", p.bytes[b]);
      s += line;
    }
    if (p.length > kI2cRecordedBytes) s += " ...";
    if (p.result == kI2cPacketNak) s += " NAK";
    if (p.result == kI2cPacketDataNak) s += " DATA-NAK";
    if (p.result == kI2cPacketBusError) s += " BUS-ERROR";
    if (p.result == kI2cPacketInvalid) s += " INVALID";
    if (p.result == kI2cPacketNotReached) s += " not-run";
    s += "]";
  }
  if (t.packet_count > kI2cRecordedPackets) s += " ...";
  return s;
}

}  // namespace sim::board
