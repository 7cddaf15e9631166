// The stand-in kernel bridge device: mappings of the peripheral space (one
// block of memory that every mapping and every single register access of a
// physical address reach alike), single register accesses, physical ranges
// for VirtualAllocCopy, and the identifiers the platform reports. Interrupts,
// physical memory allocation and the other kernel calls have no kernel
// behind them here: they fail cleanly.
#include <cstring>

#include "bridge_device.h"
#include "frame/bridge_records.h"

namespace standin {
namespace {

using namespace kestra;

constexpr std::uint32_t kPageSize = 0x1000;

// The peripheral space. Registers read 0 until written: the stand-in has no
// register behaviour, only storage.
alignas(kPageSize) unsigned char g_physical[kWindowSize];

constexpr int kMappings = 64;
struct Mapping {
  const void* address;
  std::uint32_t size;
};
Mapping g_mappings[kMappings];

// The platform's identifier requests.
constexpr std::uint32_t IOCTL_HAL_GET_DEVICEID = 0x01010054;
constexpr std::uint32_t IOCTL_BRIDGE_EXTENDED_CSD = CtlCode(0xB004, 0x13);
static_assert(IOCTL_BRIDGE_EXTENDED_CSD == 0xB004004C);

// DEVICE_ID: its size, the offset and length of the preset and of the
// platform identifier, then the identifier bytes.
struct DeviceId {
  std::uint32_t size;
  std::uint32_t preset_offset;
  std::uint32_t preset_bytes;
  std::uint32_t platform_offset;
  std::uint32_t platform_bytes;
  unsigned char preset[8];
  unsigned char platform[8];
};
static_assert(sizeof(DeviceId) == 36);
constexpr DeviceId kDeviceId = {36,
                                20,
                                8,
                                28,
                                8,
                                {'K', 'E', 'S', 'T', 'R', 'A', '0', '1'},
                                {0x07, 0x01, 0x02, 0x00, 0x4D, 0x58, 0x36, 0x55}};

constexpr std::uint32_t kExtendedCsdSize = 512;
constexpr std::uint32_t kExtCsdRev = 192;       // 7: eMMC 5.0
constexpr std::uint32_t kExtCsdCardType = 196;  // HS200 and high-speed DDR
constexpr std::uint32_t kExtCsdSecCount = 212;  // sectors, little-endian
constexpr std::uint32_t kSectors = 0x00748000;  // 3.64 GiB

constexpr std::uint32_t kErrorInvalidParameter = 87;
constexpr std::uint32_t kErrorNotSupported = 50;
constexpr std::uint32_t kErrorInsufficientBuffer = 122;

bool InWindow(std::uint32_t physical, std::uint32_t size) {
  return physical >= kWindowPhysical && size <= kWindowSize &&
         physical - kWindowPhysical <= kWindowSize - size;
}

unsigned char* At(std::uint32_t physical) {
  return g_physical + (physical - kWindowPhysical);
}

template <class Record>
bool Input(const void* in, std::uint32_t in_size, Record* r) {
  if (in == nullptr || in_size < sizeof(Record)) return false;
  std::memcpy(r, in, sizeof(Record));
  return true;
}

bool Output(void* out, std::uint32_t out_size, std::uint32_t* returned, const void* value,
            std::uint32_t size) {
  if (out == nullptr || out_size < size) return false;
  std::memcpy(out, value, size);
  if (returned != nullptr) *returned = size;
  return true;
}

bool MapIoSpace(void* in, std::uint32_t in_size, void* out, std::uint32_t out_size,
                std::uint32_t* returned) {
  BridgeMapIoSpace r;
  if (!Input(in, in_size, &r) || r.physical_high != 0 || r.size == 0) return false;
  if (!InWindow(r.physical_low, r.size)) return false;
  for (Mapping& m : g_mappings) {
    if (m.address == nullptr) {
      void* address = At(r.physical_low);
      if (!Output(out, out_size, returned, &address, sizeof address)) return false;
      m = {address, r.size};
      return true;
    }
  }
  return false;
}

// An unmap names a live mapping with the size it was made with.
bool UnmapIoSpace(void* in, std::uint32_t in_size) {
  BridgeUnmapIoSpace r;
  if (!Input(in, in_size, &r)) return false;
  for (Mapping& m : g_mappings) {
    if (m.address != nullptr && m.address == r.address && m.size == r.size) {
      m = {};
      return true;
    }
  }
  return false;
}

// One access of the stated width; the kernel refuses an access that is not
// aligned to its width rather than tearing it.
bool RegisterAccess(void* in, std::uint32_t in_size, void* out, std::uint32_t out_size,
                    std::uint32_t* returned) {
  BridgeRegisterAccess r;
  if (!Input(in, in_size, &r)) return false;
  std::uint32_t bytes = 0;
  if (r.kind & kAccess8) bytes = 1;
  if (r.kind & kAccess16) bytes = 2;
  if (r.kind & kAccess32) bytes = 4;
  if (bytes == 0 || r.physical % bytes != 0 || !InWindow(r.physical, bytes)) return false;
  volatile unsigned char* reg = At(r.physical);
  if (r.kind & kAccessWrite) {
    if (bytes == 1) *reg = static_cast<std::uint8_t>(r.value);
    if (bytes == 2)
      *reinterpret_cast<volatile std::uint16_t*>(reg) = static_cast<std::uint16_t>(r.value);
    if (bytes == 4) *reinterpret_cast<volatile std::uint32_t*>(reg) = r.value;
    return true;
  }
  if ((r.kind & kAccessRead) == 0) return false;
  std::uint32_t value = 0;
  if (bytes == 1) value = *reg;
  if (bytes == 2) value = *reinterpret_cast<volatile std::uint16_t*>(reg);
  if (bytes == 4) value = *reinterpret_cast<volatile std::uint32_t*>(reg);
  return Output(out, out_size, returned, &value, bytes);
}

bool AllocMap(void* in, std::uint32_t in_size, void* out, std::uint32_t out_size,
              std::uint32_t* returned) {
  BridgeAllocMap r;
  if (!Input(in, in_size, &r) || r.physical % kPageSize != 0 || r.size == 0) return false;
  if (!InWindow(r.physical, r.size)) return false;
  void* address = At(r.physical);
  return Output(out, out_size, returned, &address, sizeof address);
}

// A buffer too small for the record gets its size in the first word, as the
// platform's kernel answers.
bool DeviceIdRequest(void* out, std::uint32_t out_size, std::uint32_t* returned,
                     std::uint32_t* error) {
  if (out != nullptr && out_size >= sizeof(DeviceId)) {
    return Output(out, out_size, returned, &kDeviceId, sizeof kDeviceId);
  }
  if (out != nullptr && out_size >= sizeof kDeviceId.size) {
    std::memcpy(out, &kDeviceId.size, sizeof kDeviceId.size);
  }
  if (returned != nullptr) *returned = sizeof(DeviceId);
  *error = kErrorInsufficientBuffer;
  return false;
}

// The module's eMMC answers for any storage device name.
bool ExtendedCsd(const void* in, std::uint32_t in_size, void* out, std::uint32_t out_size,
                 std::uint32_t* returned) {
  if (in == nullptr || in_size < 2 || in_size % 2 != 0) return false;
  const auto* name = static_cast<const unsigned char*>(in);
  if (name[in_size - 2] != 0 || name[in_size - 1] != 0) return false;  // not terminated
  unsigned char csd[kExtendedCsdSize] = {};
  csd[kExtCsdRev] = 7;
  csd[kExtCsdCardType] = 0x57;
  std::memcpy(csd + kExtCsdSecCount, &kSectors, sizeof kSectors);
  return Output(out, out_size, returned, csd, sizeof csd);
}

bool LiveMappings(void* out, std::uint32_t out_size, std::uint32_t* returned) {
  std::uint32_t live = 0;
  for (const Mapping& m : g_mappings) live += m.address != nullptr ? 1 : 0;
  return Output(out, out_size, returned, &live, sizeof live);
}

}  // namespace

bool BridgeControl(std::uint32_t code, void* in, std::uint32_t in_size, void* out,
                   std::uint32_t out_size, std::uint32_t* returned, std::uint32_t* error) {
  if (returned != nullptr) *returned = 0;
  *error = kErrorInvalidParameter;
  switch (code) {
    case IOCTL_BRIDGE_MAP_IO_SPACE:
      return MapIoSpace(in, in_size, out, out_size, returned);
    case IOCTL_BRIDGE_UNMAP_IO_SPACE:
      return UnmapIoSpace(in, in_size);
    case IOCTL_BRIDGE_REGISTER_ACCESS:
      return RegisterAccess(in, in_size, out, out_size, returned);
    case IOCTL_BRIDGE_ALLOC_MAP:
      return AllocMap(in, in_size, out, out_size, returned);
    case IOCTL_HAL_GET_DEVICEID:
      return DeviceIdRequest(out, out_size, returned, error);
    case IOCTL_BRIDGE_EXTENDED_CSD:
      return ExtendedCsd(in, in_size, out, out_size, returned);
    case kQueryLiveMappings:
      return LiveMappings(out, out_size, returned);
    default:
      *error = kErrorNotSupported;
      return false;
  }
}

}  // namespace standin
