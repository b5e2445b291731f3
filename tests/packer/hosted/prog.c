/* A small hosted program: imports, a table of data pointers, a function pointer
 * stored at run time, zero-filled data. */
#include "quillon/quillon.h"

static const char* const kWords[] = {"alpha", "beta"};
static int counter;
int gZeroed[100];

static const char* pick(int i) { return kWords[i & 1]; }
const char* (*gPick)(int);

int main(void) {
  gPick = pick;
  qmoDebugOutputString(gPick(counter++));
  return qmoDeviceGetInt(3) + gZeroed[3];
}
