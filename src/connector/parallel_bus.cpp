// The parallel address and data bus configurators.
#include "connector/bus_recipes.h"
#include "connector/connector_exports.h"
#include "exports/export.h"

using namespace kestra::connector;

namespace {

// The lines whose mask bit is set, with one pad-control value for the group;
// 0 and 0xFFFFFFFF write none.
template <std::size_t N>
void SetGroup(const Step (&lines)[N], DWORD mask, DWORD control) {
  const DWORD value = control == 0 ? kNoControl : control;
  for (std::size_t bit = 0; bit < N; ++bit) {
    if ((mask & (DWORD{1} << bit)) != 0) RunStep({lines[bit].target, 0, value, lines[bit].code});
  }
}

}  // namespace

KESTRA_API DWORD WINAPI sodimm200_addrdatabus(DWORD mode) {
  if (mode != 0) {
    Walk(kBusAddressLines);
    Walk(kBusDataLines);
    return Walk(kBusControlLines);
  }
  ReleaseToGpio(kBusAddressLines);
  ReleaseToGpio(kBusDataLines);
  return ReleaseToGpio(kBusControlLines);
}

KESTRA_API void WINAPI sodimm200_addrdatabusex(DWORD data_mask, DWORD address_mask,
                                               DWORD control_mask, DWORD data_control,
                                               DWORD address_control, DWORD control_control) {
  SetGroup(kBusControlLines, control_mask, control_control);
  SetGroup(kBusAddressLines, address_mask, address_control);
  SetGroup(kBusDataLines, data_mask, data_control);
}

// Reads the levels strapped on the address lines, then gives the pins to the
// bus. Mode 0 makes the pins inputs first; mode 1 sets their input path on at
// the end.
KESTRA_API DWORD WINAPI sodimm200_fetchaddrbus(DWORD mode) {
  if (mode == 0) {
    for (const Step& s : kBusAddressLines) RunStep({s.target, 0, kBusFetchControl, kGpioIn});
  }
  DWORD word = 0;
  DWORD bit = 0;
  for (const Step& s : kBusAddressLines) {
    if (kestra::pads::GpioRead(TargetPad(s.target)) != 0) word |= DWORD{1} << bit;
    ++bit;
  }
  for (const Step& s : kBusAddressLines) RunStep({s.target, 0, kBusFetchControl, s.code});
  if (mode == 1) {
    for (const Step& s : kBusAddressLines)
      kestra::pads::PadSetInputOverride(TargetPad(s.target), 1);
  }
  return word;
}
