/* Loads the library on the board named by $KESTRA_BOARD as a client does and
 * prints the processor variant and the module version. */
#include <Kestra_App.h>
#include <stdio.h>

int main(void) {
  if (!KestraDllEntry(NULL, 1, NULL)) return 1;
  printf("0x%08X 0x%08X\n", (unsigned)GetProcessorSkew(), (unsigned)GetModuleVersion());
  KestraDllEntry(NULL, 0, NULL);
  return 0;
}
