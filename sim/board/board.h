// A simulated module is a board directory. Everything system-wide on the
// real module lives there, so every process attached to one board sees one
// module: register memory, pin levels, chips, registry, named objects, files.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace sim::board {

constexpr std::uint32_t kVariantMx6u = 0x6D783675;

struct BoardConfig {
  std::uint32_t variant = kVariantMx6u;  // registry "System\QMV" "ProcessorSkew"
  std::uint32_t revision = 2;            // fuse word at OCOTP 0x660 (1, 2 or 3)
  std::uint32_t main_id = 0;             // the processor's main ID; 0: the variant's own
};

// Fault switches, kept on the board so that every process sees them; each is
// named for the tool in faults.h. The bits are grouped by the part of the
// module that fails: 0-7 the kernel bridge and the file system, 8-15 power
// and the backlight, 16-23 the AC97 link and codec, 24-31 the flash disk and
// the registry writer, 32-39 identification, reset, sensors and ports.
enum Fault : std::uint64_t {
  kFaultBridgeAbsent = 1ull << 0,            // "OEM1:" cannot be opened
  kFaultDiskWriteRefused = 1ull << 1,        // WriteFile to the board's files fails
  kFaultPmicAbsent = 1ull << 8,              // the PMIC does not answer its address
  kFaultPmicNak = 1ull << 9,                 // the PMIC answers its address but refuses every byte
  kFaultRegulatorAbsent = 1ull << 10,        // the 'mx6x' regulator device does not answer
  kFaultBacklightAbsent = 1ull << 11,        // "BKL1:" cannot be opened
  kFaultPmicCoreLimited = 1ull << 13,        // the PMIC holds VDD_Core at 1.4 V at most
  kFaultCodecSilent = 1ull << 16,            // the codec sends no status and ignores writes
  kFaultCodecLate = 1ull << 17,              // the codec's status data comes milliseconds late
  kFaultCodecReadbackWrong = 1ull << 18,     // codec register 0x02 reads back with bit 0 inverted
  kFaultConversionStuck = 1ull << 19,        // digitiser conversions never end
  kFaultConversionJitter = 1ull << 20,       // every second conversion is off by the set jitter
  kFaultFlashReadRefused = 1ull << 24,       // DISK_IOCTL_READ of the flash disk fails
  kFaultFlashWriteRefused = 1ull << 25,      // DISK_IOCTL_WRITE fails before any sector
  kFaultFlashShortTransfer = 1ull << 26,     // flash disk requests stop one sector short
  kFaultFlashStoreMissing = 1ull << 27,      // the storage manager has no "Flashdisk"
  kFaultRegistryWriterLate = 1ull << 28,     // the hive is written after the saver gave up
  kFaultRegistryWriterSilent = 1ull << 29,   // the registry writer never answers
  kFaultFlashOpenRefused = 1ull << 30,       // the flash disk's device "DSK1:" does not open
  kFaultFlashWriteTorn = 1ull << 31,         // the next flash disk write stops halfway, once
  kFaultTempmonNeverFinishes = 1ull << 32,   // the on-chip monitor never sets FINISHED
  kFaultTempSensorBus2 = 1ull << 33,         // the I2C temperature sensor sits on bus 2
  kFaultTempSensorAbsent = 1ull << 34,       // no I2C temperature sensor answers
  kFaultTtlDriverAbsent = 1ull << 35,        // "TTL1:" cannot be opened
  kFaultDisplayEscapesRefused = 1ull << 36,  // the display driver fails its cursor escapes
};

// The board's shared header, at the start of board.bin.
struct SharedHeader;

// Creates a fresh board directory (replacing the register state of an
// existing one) and provisions it: reset register values, the fuse word of
// the revision and the variant in the registry, then the optional .reg file.
bool Create(const std::string& dir, const BoardConfig& config, const std::string& reg_file,
            std::string* error);

// Empties the CE file system of the board in dir (its fs/) down to what a
// new board has: its folders, emptied. False with *error when something in
// it cannot be removed. Create does it; so does the tool before it clears
// the rest of a board directory it creates anew.
bool ClearFileSystem(const std::string& dir, std::string* error);

// Attaches this process to the board in dir, detaching from any other.
bool Attach(const std::string& dir, std::string* error);
void Detach();

// The board this process works on. The first call attaches to the board
// named by $KESTRA_BOARD, else the default board, created on first use.
bool Attached();
const std::string& Directory();
BoardConfig Config();

// The default board's directory: $XDG_STATE_HOME/kestra/board, else
// ~/.local/state/kestra/board.
std::string DefaultDirectory();

// A named area of memory shared by every process of the board, created
// zeroed on first use and kept across runs (in the board directory's
// areas.bin, see area_store.h).
// Valid until the process detaches from the board.
void* SharedArea(const char* name, std::size_t size);

// Where SharedArea(slot, name, size) below remembers an area's address while
// this process stays on one board: for register models, which reach their
// areas on every access. A slot is a static of the caller (zero-initialised).
struct AreaSlot {
  std::atomic<std::uint64_t> generation;
  std::atomic<void*> address;
};

// Board-wide faults.
void SetFault(std::uint64_t fault, bool on);
bool HasFault(std::uint64_t fault);

// Simulated time: real time multiplied by the board's time scale, so that a
// test can make a ten-second time-out pass in ten milliseconds. The scale is
// kept within 1 to kMaxTimeScale.
constexpr std::uint32_t kMaxTimeScale = 1000000;
void SetTimeScale(std::uint32_t scale);
std::uint32_t TimeScale();
std::uint64_t NowMicroseconds();
// Sleeps for a span of simulated time.
void SleepMicroseconds(std::uint64_t simulated);

// A lock shared by all processes of the board, for register models whose
// accesses must be atomic as a whole (read, decide, write).
void LockModels();
void UnlockModels();

// Ensures this process is attached (see Attached); aborts with a message if
// no board can be had.
namespace detail {
extern std::atomic<std::uint64_t> g_board_generation;  // odd while attached
void AttachOnFirstUse();
void* RememberArea(AreaSlot& slot, const char* name, std::size_t size);
}  // namespace detail
inline void EnsureAttached() {
  if ((detail::g_board_generation.load(std::memory_order_acquire) & 1) == 0) {
    detail::AttachOnFirstUse();
  }
}

// SharedArea(name, size), remembered in slot.
inline void* SharedArea(AreaSlot& slot, const char* name, std::size_t size) {
  const std::uint64_t now = detail::g_board_generation.load(std::memory_order_acquire);
  if (slot.generation.load(std::memory_order_acquire) == now && (now & 1) != 0) {
    return slot.address.load(std::memory_order_relaxed);
  }
  return detail::RememberArea(slot, name, size);
}

}  // namespace sim::board
