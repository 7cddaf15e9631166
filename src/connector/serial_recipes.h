// The serial and CAN ports on the connector: which UART serves each COM port
// on each processor family, and the pins each port's configurator visits.
#pragma once

#include "connector/recipe.h"

namespace kestra::connector {

// The UART signals of the module's ports; the instance comes from the port.
constexpr DWORD kTxd = 0x00420007;
constexpr DWORD kRxd = 0x00220007;
constexpr DWORD kRts = 0x00460007;
constexpr DWORD kCts = 0x00260007;

// The UART instance behind each COM port; 0 where the port does not exist.
struct UartPort {
  DWORD com;
  DWORD uart_qu;  // 'mx6q', 'mx6d', 'mx6u' and every other variant
  DWORD uart_x;   // 'mx6x'
};
inline constexpr UartPort kUartPorts[] = {
    {1, 2, 1},
    {2, 1, 5},
    {3, 4, 2},
    {4, 3, 0},
};
constexpr DWORD UartInstance(DWORD com, bool table_x) {
  for (const UartPort& port : kUartPorts) {
    if (port.com == com) return table_x ? port.uart_x : port.uart_qu;
  }
  return 0;
}

// Pad-control values of the serial and CAN pins.
constexpr DWORD kUartOutput = 0x170B0;  // outputs, and the modem output line
constexpr DWORD kUartInput = 0x11080;   // inputs, and every pin of a released port
constexpr DWORD kCanPin = 0x1B020;

// A UART code whose instance comes from the port.
constexpr WORD kUart = kPortInstance;

inline constexpr Step kCom1On[] = {
    {Pin(35), kUart, kUartOutput, kTxd}, {Pin(27), 0, kUartOutput, kGpioIn},
    {Pin(23), 0, kUartOutput, kGpioIn},  {Pin(33), kUart, kUartInput, kRxd},
    {Pin(25), 0, kUartInput, kGpioIn},   {Pin(29), 0, kUartInput, kGpioIn},
    {Pin(31), 0, kUartInput, kGpioIn},   {Pin(37), 0, kUartInput, kGpioIn},
};
inline constexpr Step kCom1Release[] = {
    {Pin(35), 0, kUartInput, kGpioIn}, {Pin(27), 0, kUartInput, kGpioIn},
    {Pin(23), 0, kUartInput, kGpioIn}, {Pin(33), 0, kUartInput, kGpioIn},
    {Pin(25), 0, kUartInput, kGpioIn}, {Pin(29), 0, kUartInput, kGpioIn},
    {Pin(31), 0, kUartInput, kGpioIn}, {Pin(37), 0, kUartInput, kGpioIn},
};

inline constexpr Step kCom2On[] = {
    {Pin(38), kUart, kUartOutput, kTxd},
    {Pin(34), 0, kUartOutput, kGpioIn},
    {Pin(36), kUart, kUartInput, kRxd},
    {Pin(32), 0, kUartInput, kGpioIn},
};
inline constexpr Step kCom2DriveLow[] = {
    {Pin(38), 0, kNoControl, kGpioLow},
    {Pin(34), 0, kNoControl, kGpioLow},
    {Pin(36), 0, kNoControl, kGpioLow},
    {Pin(32), 0, kNoControl, kGpioLow},
};
inline constexpr Step kCom2Release[] = {
    {Pin(38), 0, kUartInput, kGpioIn},
    {Pin(34), 0, kUartInput, kGpioIn},
    {Pin(36), 0, kUartInput, kGpioIn},
    {Pin(32), 0, kUartInput, kGpioIn},
};

inline constexpr Step kCom3On[] = {
    {Pin(21), kUart, kUartOutput, kTxd},
    {Pin(19), kUart, kUartInput, kRxd},
};
inline constexpr Step kCom3Release[] = {
    {Pin(21), 0, kUartInput, kGpioIn},
    {Pin(19), 0, kUartInput, kGpioIn},
};

inline constexpr Step kCom4On[] = {
    {Pin(165), kUart, kUartOutput, kTxd},
    {Pin(167), kUart, kUartInput, kRxd},
};
inline constexpr Step kCom4Release[] = {
    {Pin(165), 0, kUartInput, kGpioIn},
    {Pin(167), 0, kUartInput, kGpioIn},
};

inline constexpr Step kCan1On[] = {
    {Pin(99), 0, kCanPin, 0x00420121},
    {Pin(97), 0, kCanPin, 0x00220121},
};
inline constexpr Step kCan1Release[] = {
    {Pin(99), 0, kNoControl, kGpioIn},
    {Pin(97), 0, kNoControl, kGpioIn},
};
inline constexpr Step kCan2On[] = {
    {Pin(103), 0, kCanPin, 0x00420221},
    {Pin(101), 0, kCanPin, 0x00220221},
};
inline constexpr Step kCan2Release[] = {
    {Pin(103), 0, kNoControl, kGpioIn},
    {Pin(101), 0, kNoControl, kGpioIn},
};

// A line of an ex configurator: taken when its flag is given (flag 0: always).
// A handshake line reports its routed bit, unless its pin refers to the
// divert slot (older module revisions wire the line elsewhere): that pad then
// gets the line's pad control and the divert code instead, and nothing is
// reported.
struct ExLine {
  DWORD flag;
  Step line;
  DWORD routed;
  WORD divert_slot;  // 0: none
  DWORD divert_code;
};

constexpr DWORD kRoutedRts = 0x1;
constexpr DWORD kRoutedCts = 0x2;

inline constexpr ExLine kCom1Ex[] = {
    {0, {Pin(35), kUart, kUartOutput, kTxd}, 0, 0, 0},
    {0x02, {Pin(27), kUart, kUartOutput, kRts}, kRoutedRts, 157, kGpioHigh},
    {0x01, {Pin(23), 0, kUartOutput, kGpioHigh}, 0, 0, 0},
    {0, {Pin(33), kUart, kUartInput, kRxd}, 0, 0, 0},
    {0x04, {Pin(25), kUart, kUartInput, kCts}, kRoutedCts, 156, kGpioIn},
    {0x10, {Pin(29), 0, kUartInput, kGpioIn}, 0, 0, 0},
    {0x08, {Pin(31), 0, kUartInput, kGpioIn}, 0, 0, 0},
    {0x20, {Pin(37), 0, kUartInput, kGpioIn}, 0, 0, 0},
};
inline constexpr ExLine kCom2Ex[] = {
    {0, {Pin(38), kUart, kUartOutput, kTxd}, 0, 0, 0},
    {0x02, {Pin(34), kUart, kUartOutput, kRts}, kRoutedRts, 159, kGpioHigh},
    {0, {Pin(36), kUart, kUartInput, kRxd}, 0, 0, 0},
    {0x04, {Pin(32), kUart, kUartInput, kCts}, kRoutedCts, 158, kGpioIn},
};
inline constexpr ExLine kCom3Ex[] = {
    {0, {Pin(21), kUart, kUartOutput, kTxd}, 0, 0, 0},
    {0x02, {Pin(65), kUart, kUartOutput, kRts}, kRoutedRts, 0, 0},
    {0, {Pin(19), kUart, kUartInput, kRxd}, 0, 0, 0},
    {0x04, {Pin(63), kUart, kUartInput, kCts}, kRoutedCts, 0, 0},
};

}  // namespace kestra::connector
