/* A dispatch table of GL, EGL and runtime functions and one of the program's own from
 * another file: their addresses taken by code at run time and held in initialised data. */
#include <EGL/egl.h>
#include <GLES2/gl2.h>

#include "quillon/quillon.h"

int tableOwn(void);

typedef void (*Entry)(void);

Entry const gInData[6] = {(Entry)glEnable,       (Entry)glClear,        (Entry)eglGetError,
                          (Entry)eglSwapBuffers, (Entry)qmoDeviceYield, (Entry)tableOwn};
Entry gInCode[6];

int main(void) {
  gInCode[0] = (Entry)glEnable;
  gInCode[1] = (Entry)glClear;
  gInCode[2] = (Entry)eglGetError;
  gInCode[3] = (Entry)eglSwapBuffers;
  gInCode[4] = (Entry)qmoDeviceYield;
  gInCode[5] = (Entry)tableOwn;
  int same = 0;
  for (int i = 0; i < 6; ++i) same += gInCode[i] == gInData[i];
  return same;
}
