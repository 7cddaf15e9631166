// The backlight driver's named events: asking for the backlight to be
// turned on, and enabling it. Each is opened for the one call.
#include "exports/export.h"
#include "platform/coredll.h"

// Event data 2, then 1, each with a pulse, for the driver's listener.
KESTRA_API BOOL WINAPI Trigger_Backlight() {
  const HANDLE event = CreateEventW(nullptr, FALSE, FALSE, u"TurnBackLightOn");
  if (event == nullptr) return FALSE;
  SetEventData(event, 2);
  PulseEvent(event);
  SetEventData(event, 1);
  PulseEvent(event);
  return CloseHandle(event);
}

// The event is left set: the library never resets it.
KESTRA_API BOOL WINAPI EnableBacklight() {
  const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, u"EventBacklightEnable");
  if (event == nullptr) return FALSE;
  SetEvent(event);
  return CloseHandle(event);
}

KESTRA_API DWORD WINAPI GetBacklightState() {
  return 0;
}
