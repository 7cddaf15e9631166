// The kernel's device identifier, the eMMC's extended CSD and the clean-boot
// flag (see identity.h).
#include "board/identity.h"

#include <cstring>

#include "board/board.h"
#include "board/bridge_services.h"
#include "platform/coredll.h"

namespace sim::board {
namespace {

constexpr DWORD kGetDeviceId = 0x01010054;
constexpr DWORD kGetExtendedCsd = 0xB004004C;
// The split of the 16 identifier bytes: the first 8 are the preset part and the rest the platform
// part. The record header takes both lengths and the second offset from it, so they change
// together.
constexpr std::uint32_t kPresetBytes = 8;
constexpr char16_t kEmmcName[] = u"DSK1:";

// A module's identifier: the preset part names the module, the platform
// part is its serial number.
constexpr std::uint8_t kDefaultIdentifier[kIdentifierBytes] = {
    'K', 'E', 'S', 'T', 'R', 'A', 'M', '6', 0x00, 0x00, 0x00, 0x00, 0x07, 0x01, 0x20, 0x01};

// Fields of an eMMC 4.5 extended CSD block of a 4 GB part.
struct CsdField {
  std::uint16_t index;
  std::uint8_t value;
};
// Each entry sets one byte, so wider fields are spread low byte first: 0x76 at index 214 is bits
// 16 to 23 of the sector count, giving 7,733,248 sectors of 512 bytes, a little under 4 GB.
constexpr CsdField kExtendedCsdFields[] = {
    {160, 0x03},                                         // PARTITION_SUPPORT
    {168, 0x01},                                         // RPMB_SIZE_MULT: 128 KiB
    {175, 0x01},                                         // ERASE_GROUP_DEF
    {179, 0x00},                                         // PARTITION_CONFIG
    {183, 0x02},                                         // BUS_WIDTH: 8 bits
    {185, 0x01},                                         // HS_TIMING
    {192, 0x06},                                         // EXT_CSD_REV: 4.5
    {196, 0x57},                                         // DEVICE_TYPE
    {212, 0x00},                                         // SEC_COUNT: 0x00760000 sectors
    {213, 0x00}, {214, 0x76}, {215, 0x00}, {224, 0x01},  // HC_ERASE_GRP_SIZE
    {226, 0x10},                                         // BOOT_SIZE_MULT: 2 MiB
    {504, 0x01},                                         // S_CMD_SET
};

struct IdentityShared {
  std::uint8_t identifier[kIdentifierBytes];
  std::uint8_t extended_csd[kExtendedCsdBytes];
};

IdentityShared* State() {
  static AreaSlot slot;
  return static_cast<IdentityShared*>(SharedArea(slot, "identity", sizeof(IdentityShared)));
}

// As the kernel does: the record's first word is the size the caller gives
// it; a record the caller made too small, or too small a buffer, fails with
// the size it needs in that word and as the byte count.
BOOL GetDeviceId(LPVOID out, DWORD out_size, LPDWORD returned) {
  if (out == nullptr || out_size < sizeof(std::uint32_t)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const std::uint32_t header[5] = {kDeviceIdRecordBytes, 20, kPresetBytes, 20 + kPresetBytes,
                                   kIdentifierBytes - kPresetBytes};
  std::uint32_t given = 0;
  std::memcpy(&given, out, sizeof given);
  if (given < kDeviceIdRecordBytes || out_size < kDeviceIdRecordBytes) {
    std::memcpy(out, &header[0], sizeof header[0]);
    if (returned != nullptr) *returned = kDeviceIdRecordBytes;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  LockModels();
  auto* bytes = static_cast<std::uint8_t*>(out);
  std::memcpy(bytes, header, sizeof header);
  std::memcpy(bytes + sizeof header, State()->identifier, kIdentifierBytes);
  UnlockModels();
  if (returned != nullptr) *returned = kDeviceIdRecordBytes;
  return TRUE;
}

// Compares without regard to ASCII case and needs the terminator inside the input: "dsk1:" with
// its zero is 12 bytes and matches at the sixth character, while the same name in 10 bytes runs
// out of characters and fails.
bool SameDevice(const char16_t* name, DWORD bytes) {
  const DWORD chars = bytes / 2;
  for (DWORD i = 0; i < chars; ++i) {
    const char16_t a = name[i] >= u'a' && name[i] <= u'z' ? name[i] - u'a' + u'A' : name[i];
    if (a != kEmmcName[i]) return false;
    if (a == 0) return true;
    if (i + 1 >= sizeof kEmmcName / sizeof kEmmcName[0]) return false;
  }
  return false;  // not terminated within the input
}

BOOL GetExtendedCsd(LPVOID in, DWORD in_size, LPVOID out, DWORD out_size, LPDWORD returned) {
  if (in == nullptr || in_size < sizeof(char16_t) || in_size % 2 != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  char16_t name[64] = {};
  // Input beyond 64 characters is cut off, which cannot change the answer because the device name
  // and its terminator take only six.
  std::memcpy(name, in, in_size < sizeof name ? in_size : sizeof name);
  if (!SameDevice(name, in_size < sizeof name ? in_size : sizeof name)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
  }
  // The name is judged first, so a wrong name reports ERROR_FILE_NOT_FOUND even with no output
  // buffer. Unlike GetDeviceId, this failure does not give the needed size.
  if (out == nullptr || out_size < kExtendedCsdBytes) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  LockModels();
  std::memcpy(out, State()->extended_csd, kExtendedCsdBytes);
  UnlockModels();
  if (returned != nullptr) *returned = kExtendedCsdBytes;
  return TRUE;
}

// Initialising this constant registers both handlers during static initialisation; its value
// carries no information. The first lambda only drops the input arguments, which GetDeviceId does
// not take.
const bool g_registered = [] {
  RegisterBridgeService(kGetDeviceId,
                        [](LPVOID, DWORD, LPVOID out, DWORD out_size, LPDWORD returned) {
                          return GetDeviceId(out, out_size, returned);
                        });
  RegisterBridgeService(kGetExtendedCsd, GetExtendedCsd);
  return true;
}();

}  // namespace

void SetDeviceIdentifier(const std::uint8_t (&identifier)[kIdentifierBytes]) {
  LockModels();
  std::memcpy(State()->identifier, identifier, kIdentifierBytes);
  UnlockModels();
}

void DeviceIdentifier(std::uint8_t (&identifier)[kIdentifierBytes]) {
  LockModels();
  std::memcpy(identifier, State()->identifier, kIdentifierBytes);
  UnlockModels();
}

void ExtendedCsd(std::uint8_t (&block)[kExtendedCsdBytes]) {
  LockModels();
  std::memcpy(block, State()->extended_csd, kExtendedCsdBytes);
  UnlockModels();
}

void SetExtendedCsdByte(std::uint32_t index, std::uint8_t value) {
  // Indexes from 512 on are ignored, so the write cannot run past the block.
  if (index >= kExtendedCsdBytes) return;
  LockModels();
  State()->extended_csd[index] = value;
  UnlockModels();
}

void ProvisionIdentity() {
  IdentityShared* s = State();
  // Clearing comes first so that every CSD byte without an entry in the field table reads 0; the
  // identifier and the listed fields are then laid over the zeros.
  std::memset(static_cast<void*>(s), 0, sizeof *s);
  std::memcpy(s->identifier, kDefaultIdentifier, kIdentifierBytes);
  for (const CsdField& f : kExtendedCsdFields) s->extended_csd[f.index] = f.value;
}

}  // namespace sim::board
