// A connector recipe: the pads an interface uses, in the order they are set,
// each with the pad-control value written first and the function selected
// after. Recipes are data; Walk carries one out through the pad operations.
#pragma once

#include "pads/pad_database.h"
#include "pads/pad_ops.h"

namespace kestra::connector {

using pads::PadDescriptor;

// A target is a SODIMM pin (looked up in the pin table) or a pad addressed
// directly by its slot.
constexpr WORD kSlotTarget = 0x8000;
constexpr WORD Pin(WORD pin) {
  return pin;
}
constexpr WORD Slot(WORD slot) {
  return static_cast<WORD>(kSlotTarget | slot);
}
constexpr bool IsSlotTarget(WORD target) {
  return (target & kSlotTarget) != 0;
}
constexpr WORD TargetNumber(WORD target) {
  return static_cast<WORD>(target & ~kSlotTarget);
}

// The pad-control value that is never written: a step with it only selects.
constexpr DWORD kNoControl = 0xFFFFFFFF;

// Step flags.
enum : WORD {
  kCallerControl = 0x01,  // the pad-control value is the caller's, not the step's
  kPortInstance = 0x02,   // the port's instance goes into the code's instance byte
  kInputOnAfter = 0x04,   // set software-input-on after the function is selected
  kInputOffFirst = 0x08,  // clear software-input-on before anything else
  kTablesQU = 0x10,       // only on tables Q and U
  kTableX = 0x20,         // only on table X
};

struct Step {
  WORD target;
  WORD flags;
  DWORD control;  // kNoControl: none
  DWORD code;     // SignalCode or GPIO command
};

// The GPIO commands by their use in the recipes.
constexpr DWORD kGpioIn = pads::kGpioInput;
constexpr DWORD kGpioLow = pads::kGpioOutputLow;
constexpr DWORD kGpioHigh = pads::kGpioOutputHigh;

// What a walk takes from its caller.
struct WalkContext {
  DWORD instance = 0;          // for kPortInstance steps
  DWORD control = kNoControl;  // for kCallerControl steps
};

// Whether the current database was built from table X.
bool OnTableX();
bool StepApplies(const Step& step, bool table_x);

const PadDescriptor& TargetPad(WORD target);

// Carries out one step; returns PadSetFunction's result (0 when skipped).
DWORD RunStep(const Step& step, const WalkContext& context = {});

// Carries out the steps in order; returns the last PadSetFunction result,
// 0 when no step ran.
DWORD Walk(const Step* steps, std::size_t count, const WalkContext& context = {});

template <std::size_t N>
DWORD Walk(const Step (&steps)[N], const WalkContext& context = {}) {
  return Walk(steps, N, context);
}

// Makes the target of every step a GPIO input, in order, after writing
// control (kNoControl: none); returns the last PadSetFunction result.
DWORD ReleaseToGpio(const Step* steps, std::size_t count, DWORD control = kNoControl);

template <std::size_t N>
DWORD ReleaseToGpio(const Step (&steps)[N], DWORD control = kNoControl) {
  return ReleaseToGpio(steps, N, control);
}

}  // namespace kestra::connector
