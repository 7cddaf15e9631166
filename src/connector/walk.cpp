/*
 * Applies tables of pin steps to the pads. Walk and ReleaseToGpio read the processor variant once,
 * skip steps meant for the other table and pass the rest to RunStep, which sets pad control before
 * function. Both return the last applied step's result, or 0 if none applied.
 */
#include "connector/recipe.h"

#include "frame/hardware.h"

namespace kestra::connector {

bool OnTableX() {
  return pads::PadDatabaseVariant() == kVariantMx6x;
}

bool StepApplies(const Step& step, bool table_x) {
  if ((step.flags & kTablesQU) != 0 && table_x) return false;
  if ((step.flags & kTableX) != 0 && !table_x) return false;
  return true;
}

const PadDescriptor& TargetPad(WORD target) {
  const WORD n = TargetNumber(target);
  return IsSlotTarget(target) ? pads::SlotPad(n) : pads::PinPad(n);
}

DWORD RunStep(const Step& step, const WalkContext& context) {
  const PadDescriptor& pad = TargetPad(step.target);
  if ((step.flags & kInputOffFirst) != 0) pads::PadSetInputOverride(pad, 0);
  const DWORD control = (step.flags & kCallerControl) != 0 ? context.control : step.control;
  if (control != kNoControl) pads::PadSetControl(pad, control);
  DWORD code = step.code;
  // The instance is ORed into bits 8 to 15, which the table must leave zero: 0x00420007 with
  // instance 2 becomes 0x00420207.
  if ((step.flags & kPortInstance) != 0) code |= (context.instance & 0xFF) << 8;
  const DWORD result = pads::PadSetFunction(pad, code);
  if ((step.flags & kInputOnAfter) != 0) pads::PadSetInputOverride(pad, 1);
  return result;
}

DWORD Walk(const Step* steps, std::size_t count, const WalkContext& context) {
  const bool table_x = OnTableX();
  DWORD result = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (StepApplies(steps[i], table_x)) result = RunStep(steps[i], context);
  }
  return result;
}

// Takes only the targets and table flags from the steps, so an on-recipe can double as its release
// list.
DWORD ReleaseToGpio(const Step* steps, std::size_t count, DWORD control) {
  const bool table_x = OnTableX();
  DWORD result = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (StepApplies(steps[i], table_x)) result = RunStep({steps[i].target, 0, control, kGpioIn});
  }
  return result;
}

}  // namespace kestra::connector
