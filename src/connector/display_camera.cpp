// The display and camera port configurators.
#include "connector/connector_exports.h"
#include "connector/display_recipes.h"
#include "exports/export.h"

using namespace kestra::connector;

// Width 0 releases every display pin; 16 connects a 16-bit port, 17 and 18
// an 18-bit port, 19 and more a 24-bit port; other widths change nothing.
KESTRA_API void WINAPI sodimm200_display(LONG width, DWORD extra) {
  if (width == 0) {
    ReleaseToGpio(kDisplayControlLines);
    ReleaseToGpio(kDisplayData0To15);
    ReleaseToGpio(kDisplayData16To17);
    ReleaseToGpio(kDisplayData18To23);
    return;
  }
  const WalkContext context{0, extra | kDisplayControlBits};
  if (width >= kDisplay16Bit) {
    Walk(kDisplayControlLines, context);
    Walk(kDisplayData0To15, context);
  }
  if (width >= kDisplay18Bit) Walk(kDisplayData16To17, context);
  if (width >= kDisplay24Bit) Walk(kDisplayData18To23, context);
}

KESTRA_API DWORD WINAPI sodimm200_camera(DWORD mode) {
  return mode != 0 ? Walk(kCameraLines) : ReleaseToGpio(kCameraLines);
}
