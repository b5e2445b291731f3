/* Entry point of a hosted program: the loader enters here on the program's fibre. */
#include "quillon/quillon.h"

int main(void);

__attribute__((section(".text.qmo_start"), used)) void _qmo_start(void) {
  /* Leaves the hosted program with main's result as the exit value; does not return. */
  qmoDeviceExit(main());
}
