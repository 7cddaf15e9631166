// The parallel address and data bus: its pins by line, in the bit order of
// the masks and of the fetched address word, and the code of each line.
#pragma once

#include "connector/recipe.h"

namespace kestra::connector {

constexpr DWORD kBusAddressData = 0x00020005;  // address lines 0 to 15, shared with data
constexpr DWORD kBusAddress = 0x00430005;      // address lines 16 to 25
constexpr DWORD kBusData = 0x00620005;         // data lines 16 to 31

// Address lines 0 to 25.
inline constexpr Step kBusAddressLines[] = {
    {Pin(111), 0, kNoControl, kBusAddressData}, {Pin(113), 0, kNoControl, kBusAddressData},
    {Pin(115), 0, kNoControl, kBusAddressData}, {Pin(117), 0, kNoControl, kBusAddressData},
    {Pin(119), 0, kNoControl, kBusAddressData}, {Pin(121), 0, kNoControl, kBusAddressData},
    {Pin(123), 0, kNoControl, kBusAddressData}, {Pin(125), 0, kNoControl, kBusAddressData},
    {Pin(110), 0, kNoControl, kBusAddressData}, {Pin(112), 0, kNoControl, kBusAddressData},
    {Pin(114), 0, kNoControl, kBusAddressData}, {Pin(116), 0, kNoControl, kBusAddressData},
    {Pin(118), 0, kNoControl, kBusAddressData}, {Pin(120), 0, kNoControl, kBusAddressData},
    {Pin(122), 0, kNoControl, kBusAddressData}, {Pin(124), 0, kNoControl, kBusAddressData},
    {Pin(188), 0, kNoControl, kBusAddress},     {Pin(186), 0, kNoControl, kBusAddress},
    {Pin(184), 0, kNoControl, kBusAddress},     {Pin(146), 0, kNoControl, kBusAddress},
    {Pin(144), 0, kNoControl, kBusAddress},     {Pin(142), 0, kNoControl, kBusAddress},
    {Pin(140), 0, kNoControl, kBusAddress},     {Pin(138), 0, kNoControl, kBusAddress},
    {Pin(136), 0, kNoControl, kBusAddress},     {Pin(134), 0, kNoControl, kBusAddress},
};

// Data lines 16 to 31.
inline constexpr Step kBusDataLines[] = {
    {Pin(149), 0, kNoControl, kBusData}, {Pin(151), 0, kNoControl, kBusData},
    {Pin(153), 0, kNoControl, kBusData}, {Pin(155), 0, kNoControl, kBusData},
    {Pin(157), 0, kNoControl, kBusData}, {Pin(159), 0, kNoControl, kBusData},
    {Pin(161), 0, kNoControl, kBusData}, {Pin(163), 0, kNoControl, kBusData},
    {Pin(165), 0, kNoControl, kBusData}, {Pin(167), 0, kNoControl, kBusData},
    {Pin(169), 0, kNoControl, kBusData}, {Pin(171), 0, kNoControl, kBusData},
    {Pin(173), 0, kNoControl, kBusData}, {Pin(175), 0, kNoControl, kBusData},
    {Pin(177), 0, kNoControl, kBusData}, {Pin(179), 0, kNoControl, kBusData},
};

// Control lines, bits 0 to 8 of the control mask.
inline constexpr Step kBusControlLines[] = {
    {Pin(89), 0, kNoControl, 0x02C60005},  {Pin(91), 0, kNoControl, 0x00C80005},
    {Pin(107), 0, kNoControl, 0x00CC0005}, {Pin(208), 0, kNoControl, 0x00CC0005},
    {Pin(126), 0, kNoControl, 0x00CD0005}, {Pin(128), 0, kNoControl, 0x01CD0005},
    {Pin(130), 0, kNoControl, 0x02CD0005}, {Pin(132), 0, kNoControl, 0x03CD0005},
    {Pin(95), 0, kNoControl, 0x002A0005},
};

// The pad control of the address pins while their levels are fetched.
constexpr DWORD kBusFetchControl = 0x10B0;

}  // namespace kestra::connector
