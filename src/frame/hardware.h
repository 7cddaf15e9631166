// The board facts and register blocks every subsystem works on: the
// processor variant, the module revision and the five blocks mapped at load.
#pragma once

#include "platform/ce_types.h"

namespace kestra {

// Four ASCII characters, most significant byte first.
constexpr DWORD kVariantMx6q = 0x6D783671;  // 'mx6q'
constexpr DWORD kVariantMx6d = 0x6D783664;  // 'mx6d'
constexpr DWORD kVariantMx6x = 0x6D783678;  // 'mx6x'
constexpr DWORD kVariantMx6u = 0x6D783675;  // 'mx6u', the default

// Module revisions, ordered so that a numeric comparison orders them.
constexpr DWORD kModuleVersion1 = 0x07010100;
constexpr DWORD kModuleVersion2 = 0x07010200;
constexpr DWORD kModuleVersion3 = 0x07010300;

// Physical blocks mapped at load, with the sizes they are mapped with.
struct MappedBlock {
  DWORD physical;
  DWORD size;
};
constexpr MappedBlock kIomuxcBlock = {0x020E0000, 0x1000};
constexpr MappedBlock kGpioBlock = {0x0209C000, 0x30000};
constexpr MappedBlock kCcmBlock = {0x020C4000, 0x10000};
constexpr MappedBlock kAnalogBlock = {0x020C8110, 0x10000};
constexpr MappedBlock kOcotpBlock = {0x021BC000, 0x10000};

// The general-purpose fuse word that carries the module revision.
constexpr DWORD kOcotpRevisionFuse = 0x660;

// Virtual addresses of the mapped blocks; null when a block is not mapped.
// Written only by the entry point at attach and detach.
extern void* IomuxcBase;
extern void* GpioBase;
extern void* CcmBase;
extern void* AnalogBase;
extern void* OcotpBase;

DWORD ReadProcessorVariant();
DWORD ReadModuleVersion();

}  // namespace kestra
