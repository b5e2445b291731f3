// A hosted program built outside the tree against the installed SDK: a line of output, a cleared screen, exit 3.
#include <GLES2/gl2.h>
#include <quillon/quillon.h>

#include "hello_level.h"

#define HELLO_TEXT(x) #x
#define HELLO_NUMBER(x) HELLO_TEXT(x)

int main(void) {
  qmoDebugOutputString("hello from the hosted program");
  /* HELLO_NAME comes from the project's compile definitions, HELLO_LEVEL from its header. */
  qmoDebugOutputString("hello: " HELLO_NAME " level " HELLO_NUMBER(HELLO_LEVEL));
  glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  return 3;
}
