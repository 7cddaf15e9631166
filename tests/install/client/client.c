/* Loads the library on the board named by $KESTRA_BOARD as a client does and
 * prints the processor variant, the module version and the I2C port that was
 * selected before the client chose port 1 through a second name of
 * I2C_SetPort. */
#include <Kestra_App.h>
#include <stdio.h>

int main(void) {
  if (!KestraDllEntry(NULL, 1, NULL)) return 1;
  LONG previous = i2c_SetPort(1);
  printf("0x%08X 0x%08X port %ld\n", (unsigned)GetProcessorSkew(), (unsigned)GetModuleVersion(),
         (long)previous);
  KestraDllEntry(NULL, 0, NULL);
  return 0;
}
