// The stand-in kernel bridge "OEM1:": what COREDLL's file calls hand to it,
// and the one request of its own that the loader test asks it. Plain types
// only: the device is built without the Windows headers, on the library's
// own bridge records.
#pragma once

#include <cstdint>

namespace standin {

// Serves one device-control request. False with *error set when the request
// fails; *returned (when given) receives the bytes written to out.
bool BridgeControl(std::uint32_t code, void* in, std::uint32_t in_size, void* out,
                   std::uint32_t out_size, std::uint32_t* returned, std::uint32_t* error);

// The stand-in's own request (a device type of the customer range, which no
// platform code uses): the number of mappings made and not yet unmapped, as
// a 32-bit word.
constexpr std::uint32_t kQueryLiveMappings = (0x8B00u << 16) | (0x800u << 2);

// The physical range the device maps: the processor's peripheral space of
// the two AIPS buses, which holds every block the library maps.
constexpr std::uint32_t kWindowPhysical = 0x02000000;
constexpr std::uint32_t kWindowSize = 0x00200000;

// The environment variable that makes "OEM1:" absent when set to 1: a
// process whose library finds no bridge.
constexpr wchar_t kNoBridgeVariable[] = L"KESTRA_STANDIN_NO_BRIDGE";

}  // namespace standin
