// The clock controller (CCM) and the PLLs of the analog block, as a booted
// module has them: PLL1 at 792 MHz feeding the CPU, PLL2 at 528 MHz, PLL3 at
// 480 MHz, their PFD outputs, AHB 132 MHz and IPG 66 MHz.
//
// Each PLL control register's LOCK bit (31) is read only. It is clear while
// the PLL is powered down, and is set kPllLockMicroseconds of simulated time
// after the PLL is powered up or its divider is written while it runs; a PLL
// with the lock fault on never locks. Bit 12 powers the PLL: POWERDOWN (set
// to power down) on PLL1, 2, 4, 5 and 8, POWER (set to power up) on the USB
// PLLs 3 and 7. The PLL and PFD registers also
// answer at their set, clear and toggle addresses (+4, +8, +0xC).
#pragma once

#include <cstdint>

namespace sim::board {

constexpr std::uint32_t kCcmPhysical = 0x020C4000;
constexpr std::uint32_t kAnalogPhysical = 0x020C8000;

// Offsets of the PLL control registers in the analog block.
constexpr std::uint32_t kPllArm = 0x000;    // PLL1
constexpr std::uint32_t kPllUsb1 = 0x010;   // PLL3
constexpr std::uint32_t kPllUsb2 = 0x020;   // PLL7
constexpr std::uint32_t kPllSys = 0x030;    // PLL2
constexpr std::uint32_t kPllAudio = 0x070;  // PLL4
constexpr std::uint32_t kPllVideo = 0x0A0;  // PLL5
constexpr std::uint32_t kPllEnet = 0x0E0;   // PLL8
constexpr std::uint32_t kPfd480 = 0x0F0;
constexpr std::uint32_t kPfd528 = 0x100;

constexpr std::uint32_t kPllLockBit = 1u << 31;
constexpr std::uint64_t kPllLockMicroseconds = 50;

// The analog offset of PLL number pll (1, 2, 3, 4, 5, 7 or 8), or -1.
int PllOffset(unsigned pll);

// Fault switch, board-wide: PLL number pll never reports lock while on.
void SetPllLockFault(unsigned pll, bool on);
bool PllLockFault(unsigned pll);

}  // namespace sim::board
