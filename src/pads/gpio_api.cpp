// The GPIO-number family, kept for callers of an earlier module generation:
// lines named by bank × 32 + bit, looked up in the GPIO table. The context
// argument of the earlier interface carries nothing here.
#include "exports/export.h"
#include "pads/pin_args.h"

using namespace kestra::pads;

KESTRA_API DWORD WINAPI GPIO_AllocSpace() {
  return 1;
}

KESTRA_API DWORD WINAPI GPIO_FreeSpace() {
  return 1;
}

KESTRA_API DWORD WINAPI GPIO_Init_Pin(DWORD, DWORD gpio, DWORD output, DWORD value) {
  if ((gpio & 0xFF) == 0) return 0;
  return InitGpio(GpioPad(gpio), gpio, output, value);
}

KESTRA_API DWORD WINAPI GPIO_Get_Pin(DWORD, DWORD gpio) {
  return ReadLevel(GpioPad(gpio), gpio);
}

KESTRA_API void WINAPI GPIO_Set_Pin(DWORD, DWORD gpio, DWORD value) {
  WriteLevel(GpioPad(gpio), gpio, value);
}

// The module has no GPIO-driven PWM; these answer "nothing done".
KESTRA_API DWORD WINAPI GPIO_Set_PWM(DWORD, DWORD, DWORD) {
  return 0;
}

KESTRA_API DWORD WINAPI GPIO_Set_PWM_Frequency(DWORD, DWORD, DWORD) {
  return 0;
}

KESTRA_API DWORD WINAPI GPIO_Get_PWM_Frequency(DWORD, DWORD) {
  return 0;
}

KESTRA_API DWORD WINAPI GpioInterruptInit(DWORD gpio, DWORD mode, DWORD padctl) {
  return InitGpioInterrupt(GpioPad(gpio), mode, padctl);
}
