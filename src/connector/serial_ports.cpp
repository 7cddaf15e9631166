// The COM and CAN port configurators.
#include "connector/connector_exports.h"
#include "connector/ex_lines.h"
#include "exports/export.h"
#include "frame/hardware.h"

namespace kestra::connector {

// Runs the chosen lines in table order and ORs together the routed bits of those not diverted.
// With flags 0x06 on COM1 and neither handshake pin on its divert slot, the result is 0x1 | 0x2 =
// 3.
DWORD WalkExLines(const ExLine* lines, std::size_t count, DWORD flags, DWORD instance) {
  const WalkContext context{instance};
  DWORD routed = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const ExLine& l = lines[i];
    // Transmit and receive carry flag 0, so they are set up even when flags is 0.
    if (l.flag != 0 && (flags & l.flag) == 0) continue;
    if (l.divert_slot != 0 && pads::SlotOf(TargetPad(l.line.target)) == l.divert_slot) {
      RunStep({Slot(l.divert_slot), 0, l.line.control, l.divert_code});
      continue;
    }
    RunStep(l.line, context);
    routed |= l.routed;
  }
  return routed;
}

namespace {

// COM2 gets instance 5 on table X and 1 elsewhere, which RunStep merges into the codes marked
// kUart.
WalkContext Uart(DWORD com) {
  return WalkContext{UartInstance(com, OnTableX())};
}

}  // namespace
}  // namespace kestra::connector

using namespace kestra::connector;

KESTRA_API DWORD WINAPI sodimm200_com1(DWORD mode) {
  return mode != 0 ? Walk(kCom1On, Uart(1)) : Walk(kCom1Release);
}

KESTRA_API DWORD WINAPI sodimm200_com1ex(DWORD flags) {
  return WalkExLines(kCom1Ex, flags, UartInstance(1, OnTableX()));
}

// Only mode 1 switches the port on; a mode such as 3 releases it, unlike COM1 and COM3, where any
// nonzero mode switches on.
KESTRA_API DWORD WINAPI sodimm200_com2(DWORD mode) {
  if (mode == 1) return Walk(kCom2On, Uart(2));
  if (mode == 2) return Walk(kCom2DriveLow);
  return Walk(kCom2Release);
}

KESTRA_API DWORD WINAPI sodimm200_com2ex(DWORD flags) {
  return WalkExLines(kCom2Ex, flags, UartInstance(2, OnTableX()));
}

KESTRA_API DWORD WINAPI sodimm200_com3(DWORD mode) {
  return mode != 0 ? Walk(kCom3On, Uart(3)) : Walk(kCom3Release);
}

KESTRA_API DWORD WINAPI sodimm200_com3ex(DWORD flags) {
  return WalkExLines(kCom3Ex, flags, UartInstance(3, OnTableX()));
}

// Processors without a fourth UART on these pins leave them alone.
KESTRA_API void WINAPI sodimm200_com4(DWORD mode) {
  const DWORD uart = UartInstance(4, OnTableX());
  // Tested before the mode, so a release is skipped too; pins 165 and 167 also serve as SPI chip
  // selects.
  if (uart == 0) return;
  if (mode != 0) {
    Walk(kCom4On, WalkContext{uart});
  } else {
    Walk(kCom4Release);
  }
}

// The CAN codes are complete, so no instance is passed. Releasing changes the function but keeps
// the pad control.
KESTRA_API DWORD WINAPI sodimm200_can1(DWORD mode) {
  return mode != 0 ? Walk(kCan1On) : Walk(kCan1Release);
}

KESTRA_API DWORD WINAPI sodimm200_can2(DWORD mode) {
  return mode != 0 ? Walk(kCan2On) : Walk(kCan2Release);
}
