// What the library did to the module, in order: every register access made
// through the accessors and every device-control request. Kept in the board
// directory, so a later process (the tool's trace command) can read them.
//
// Register accesses are ordered by a logical clock rather than by one
// board-wide counter, which every process would queue on: each register
// block, each mutex and event, and each process keeps a clock word. An
// access moves its block's clock and its process's to one past the larger
// of the two (under the lock the access takes anyway) and is stamped with
// that value and the process id; a mutex or event carries its clock from the
// process that releases or sets it to the one that takes it or is woken.
// Ordered by (clock, pid), the records keep every order anyone could see:
// the accesses of one block, of one process, and those handed on through a
// lock or an event. The accesses a thread makes while it holds a block's
// lock share the clock of the first of them, each with its step after it:
// nothing reaches the block between them, so they count as one access of it.
// Each thread writes its records into a piece of the board's ring that it
// alone fills, taking the next piece when its own is full.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace sim::board {

enum class AccessKind : std::uint8_t { kRead = 1, kWrite = 2, kCompareExchange = 3 };

struct RegisterAccess {
  std::uint64_t clock;  // the access's place in the board's order, with pid
  std::uint32_t physical;
  std::int16_t block;  // index in Blocks(), -1 outside every named block
  std::uint8_t width;  // 8, 16 or 32
  AccessKind kind;
  std::uint32_t offset;     // from the start of the block (or of the window)
  std::uint32_t value;      // read: returned; write: written; compare-exchange: exchange
  std::uint32_t previous;   // compare-exchange: the value found
  std::uint32_t comparand;  // compare-exchange: the value expected
  std::uint32_t pid;
  // Its place among the accesses a thread made holding the block (which
  // share one clock: nothing else reaches the block between them); 0 else.
  std::uint32_t step;
};
static_assert(sizeof(RegisterAccess) == 40, "a record keeps its size");

constexpr std::size_t kRequestBytes = 264;
constexpr std::size_t kReplyBytes = 32;

struct DeviceRequest {
  std::uint64_t sequence;
  char device[16];
  std::uint32_t code;
  std::uint32_t result;
  std::uint32_t input_size;
  std::uint32_t output_size;
  std::uint32_t pid;
  std::uint8_t input[kRequestBytes];  // the first bytes of the input record
  std::uint8_t output[kReplyBytes];   // the first bytes of the reply
};

// Handing on through a mutex or event: the process's clock moves up to the
// clock of what it took (HandedOn), the object's up to the process's when it
// lets go (HandOff). Called under the object's lock.
void HandedOn(std::uint64_t object_clock);
std::uint64_t HandOff(std::uint64_t object_clock);

void RecordRequest(const DeviceRequest& request);
// Called as this process leaves the board: its clock goes to the clock
// every later access starts from.
void LeaveRecords();

// Records since the last clear, ordered by (clock, pid, step): every process's,
// each kept at least until half the ring's room has been taken after it.
std::vector<RegisterAccess> RegisterAccesses();
// Oldest first, at most the ring's capacity.
std::vector<DeviceRequest> DeviceRequests();
void ClearRecords();

// Recording can be switched off (benchmarks); on by default.
void SetRecording(bool on);
bool Recording();

// One line of text per record, as the tool shows them.
std::string Describe(const RegisterAccess& access);
std::string Describe(const DeviceRequest& request);

}  // namespace sim::board
