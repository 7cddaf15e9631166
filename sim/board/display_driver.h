// The display driver of the system image, as far as the library reaches it:
// device contexts of the whole display and the driver's cursor escapes
// 100140 (cursor off) and 100141 (cursor on). ExtEscape answers 1 for an
// escape it carried out, 0 for one it does not know and -1 when it fails.
#pragma once

#include <cstdint>

namespace sim::board {

struct DisplayState {
  bool cursor_visible;    // on at boot
  std::uint32_t escapes;  // cursor escapes carried out
};
DisplayState Display();

// Device contexts this process holds and has not released.
std::uint32_t LiveDeviceContexts();

void ProvisionDisplay();

}  // namespace sim::board
