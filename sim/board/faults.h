// The board's named fault switches: what `kestra board fault NAME on|off`
// and the tests turn on and off. Each model that can fail registers its
// switches beside its own code with KESTRA_BOARD_FAULT; the bit it uses is
// one of the Fault bits of board.h.
#pragma once

#include <cstdint>
#include <span>

namespace sim::board {

struct FaultSwitch {
  const char* name;     // "bridge-absent", "pmic-nak", ...
  std::uint64_t fault;  // its Fault bit
  const char* what;     // one line for the tool's help
};

bool RegisterFault(const FaultSwitch& fault);
// Every registered switch, in the order of their bits.
std::span<const FaultSwitch> FaultSwitches();
// The switch of that name, or null.
const FaultSwitch* FindFault(const char* name);

}  // namespace sim::board

#define KESTRA_BOARD_FAULT_CONCAT2(a, b) a##b
#define KESTRA_BOARD_FAULT_CONCAT(a, b) KESTRA_BOARD_FAULT_CONCAT2(a, b)
// Registers a fault switch at load: KESTRA_BOARD_FAULT("pmic-absent", kFaultPmicAbsent, "...");
#define KESTRA_BOARD_FAULT(name, fault, what)                                  \
  static const bool KESTRA_BOARD_FAULT_CONCAT(kestra_board_fault_, __LINE__) = \
      ::sim::board::RegisterFault(::sim::board::FaultSwitch{name, fault, what})
