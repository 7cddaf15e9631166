// What the library did to the module, in order: every register access made
// through the accessors and every device-control request. Kept in the board
// directory, so a later process (the tool's trace command) can read them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim::board {

enum class AccessKind : std::uint8_t { kRead = 1, kWrite = 2, kCompareExchange = 3 };

struct RegisterAccess {
  std::uint64_t sequence;
  std::uint32_t physical;
  std::int16_t block;  // index in Blocks(), -1 outside every named block
  std::uint8_t width;  // 8, 16 or 32
  AccessKind kind;
  std::uint32_t offset;     // from the start of the block (or of the window)
  std::uint32_t value;      // read: returned; write: written; compare-exchange: exchange
  std::uint32_t previous;   // compare-exchange: the value found
  std::uint32_t comparand;  // compare-exchange: the value expected
  std::uint32_t pid;
};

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

void RecordAccess(const RegisterAccess& access);
// The same written in place, field by field (the register path's form).
void RecordAccess(std::uint32_t physical, int block, unsigned width, AccessKind kind,
                  std::uint32_t offset, std::uint32_t value, std::uint32_t previous,
                  std::uint32_t comparand, std::uint32_t pid);
void RecordRequest(const DeviceRequest& request);

// Records since the last clear (at most the ring's capacity, oldest first).
std::vector<RegisterAccess> RegisterAccesses();
std::vector<DeviceRequest> DeviceRequests();
void ClearRecords();

// Recording can be switched off (benchmarks); on by default.
void SetRecording(bool on);
bool Recording();

// One line of text per record, as the tool shows them.
std::string Describe(const RegisterAccess& access);
std::string Describe(const DeviceRequest& request);

}  // namespace sim::board
