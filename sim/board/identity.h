// What the kernel and the kernel bridge answer about the module's identity:
// the platform's DEVICE_ID record (IOCTL_HAL_GET_DEVICEID) and the extended
// CSD block of the on-board eMMC ("DSK1:").
#pragma once

#include <cstdint>

namespace sim::board {

constexpr std::uint32_t kDeviceIdRecordBytes = 36;  // 20-byte header, 16 identifier bytes
constexpr std::uint32_t kIdentifierBytes = 16;      // 8 preset, then 8 platform bytes
constexpr std::uint32_t kExtendedCsdBytes = 512;

// The identifier the kernel reports (preset bytes, then platform bytes).
void SetDeviceIdentifier(const std::uint8_t (&identifier)[kIdentifierBytes]);
void DeviceIdentifier(std::uint8_t (&identifier)[kIdentifierBytes]);

// The eMMC's extended CSD block.
void ExtendedCsd(std::uint8_t (&block)[kExtendedCsdBytes]);
void SetExtendedCsdByte(std::uint32_t index, std::uint8_t value);

void ProvisionIdentity();

}  // namespace sim::board
