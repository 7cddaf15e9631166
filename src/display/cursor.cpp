// The display driver's cursor, switched by its escapes on the device context
// of the whole display.
#include "display/touch.h"
#include "exports/export.h"
#include "platform/coredll.h"

namespace kestra {
namespace {

int CursorEscape(int escape) {
  HDC dc = GetDC(nullptr);
  if (dc == nullptr) return 0;
  const int result = ExtEscape(dc, escape, 0, nullptr, 0, nullptr);
  // A display context is a limited resource of the window system.
  ReleaseDC(nullptr, dc);
  return result;
}

}  // namespace
}  // namespace kestra

using namespace kestra;

KESTRA_API int WINAPI CursorOff() {
  return CursorEscape(kEscapeCursorOff);
}

KESTRA_API int WINAPI CursorOn() {
  return CursorEscape(kEscapeCursorOn);
}
