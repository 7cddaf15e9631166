// The process-wide model of the processor's pads: a descriptor for every pad
// the module routes, the select-input records, and the lookups from SODIMM
// pin and from GPIO number to pad. Built from the variant's table at load.
#pragma once

#include "pads/pad_records.h"

namespace kestra::pads {

constexpr DWORD kPinCount = 256;
constexpr DWORD kGpioCount = 256;
constexpr DWORD kSlotsFirstSet = 251;  // slots 0..250; slot 0 is the no-pad descriptor
constexpr DWORD kSlotCount = 318;      // slots 251..317 are used by the SoloX table only
constexpr DWORD kSelectsFirstSet = 124;
constexpr DWORD kSelectCount = 195;  // numbers 124..194 are used by the SoloX table only

struct PadDatabase {
  void* iomuxc_base;
  void* gpio_base;
  DWORD variant;
  const PadDescriptor* pins[kPinCount];
  const PadDescriptor* gpios[kGpioCount];
  PadDescriptor descriptors[kSlotCount];
  InputSelect selects[kSelectCount];
  // Every database built in this process and not destroyed, newest first:
  // descriptors of an earlier database stay valid after a rebuild.
  PadDatabase* older;
};

// The pad with no registers: every operation on it does nothing.
extern const PadDescriptor kNoPad;

// The current database, or null before the first build and after teardown.
const PadDatabase* CurrentPadDatabase();

namespace detail {
// Written only while a database is built or destroyed, before and after all
// other use; read inline by the lookups every pin call makes.
extern PadDatabase* g_current;
extern BYTE* g_gpio_base;
}  // namespace detail

// Lookups in the current database. Pin and GPIO numbers are taken from bits
// 0 to 7; without a database, or where there is no pad, the no-pad descriptor.
inline const PadDescriptor& PinPad(DWORD pin) {
  return detail::g_current == nullptr ? kNoPad : *detail::g_current->pins[pin & 0xFF];
}
inline const PadDescriptor& GpioPad(DWORD gpio) {
  return detail::g_current == nullptr ? kNoPad : *detail::g_current->gpios[gpio & 0xFF];
}
const PadDescriptor& SlotPad(DWORD slot);
// The variant the current database was built for; 0 without one.
DWORD PadDatabaseVariant();

// The select-input record an entry of pad refers to, found in the database
// that owns pad; null when there is none.
const InputSelect* InputSelectOf(const PadDescriptor& pad, DWORD entry);
// The slot of pad in the database that owns it; 0 when none owns it.
DWORD SlotOf(const PadDescriptor& pad);

// Frees every database still alive (the current one and those built before
// it), at process detach: nothing may use a descriptor afterwards.
void DestroyPadDatabases();

// Process-wide register reach, set when a database is built.
volatile DWORD* IomuxcRegister(DWORD physical);  // null when the block is not mapped
constexpr DWORD kGpioBankStride = 0x4000;
constexpr DWORD kGpioBankCount = 7;
// Null when not mapped.
inline volatile DWORD* GpioBankRegister(DWORD bank, DWORD offset) {
  if (detail::g_gpio_base == nullptr || bank < 1 || bank > kGpioBankCount) return nullptr;
  return reinterpret_cast<volatile DWORD*>(detail::g_gpio_base + (bank - 1) * kGpioBankStride +
                                           offset);
}

}  // namespace kestra::pads

// Building and destroying the database (exports).
extern "C" {
DWORD WINAPI InitMx6Pad(DWORD variant, PVOID iomuxc_base, PVOID gpio_base, DWORD version);
DWORD WINAPI DeInitMx6Pad(PVOID* iomuxc_base, PVOID* gpio_base);
}
