// The base rail: the module's constant 3.3 V supply.
#include "power/power_rail.h"

namespace kestra {

DWORD PowerRail::GetRailKind() {
  return kRailGeneric;
}
DWORD PowerRail::GetVoltage() {
  return 3300;
}
void PowerRail::SetVoltage(DWORD) {}
DWORD PowerRail::GetMinVoltage() {
  return 3300;
}
DWORD PowerRail::GetMaxVoltage() {
  return 3300;
}
DWORD PowerRail::GetVoltageStep() {
  return 1;
}

}  // namespace kestra
