// A hosted program built outside the tree against the installed SDK: a line of output, a cleared screen, exit 3.
#include <GLES2/gl2.h>
#include <quillon/quillon.h>

int main(void) {
  qmoDebugOutputString("hello from the hosted program");
  glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  return 3;
}
