// A hosted program built outside the tree against the installed SDK: a line of output, a
// screen cleared through a table of GL addresses, exit 3.
#include <GLES2/gl2.h>
#include <quillon/quillon.h>

#include "hello_level.h"

#define HELLO_TEXT(x) #x
#define HELLO_NUMBER(x) HELLO_TEXT(x)

// Filled at run time: the installed SDK's flags let code take a GL function's address.
struct {
  void (*clearColor)(GLfloat, GLfloat, GLfloat, GLfloat);
  void (*clear)(GLbitfield);
} gHelloGl;

/* Its parameter is unused: the project's own -Wno-unused-parameter keeps the SDK's
 * -Wextra from warning about it. */
static const char* helloName(int unused) { return HELLO_NAME; }

int main(void) {
  qmoDebugOutputString("hello from the hosted program");
  /* HELLO_NAME comes from the project's compile definitions, HELLO_LEVEL from its header. */
  qmoDebugOutputString(helloName(0));
  qmoDebugOutputString("hello: " HELLO_NAME " level " HELLO_NUMBER(HELLO_LEVEL));
  gHelloGl.clearColor = glClearColor;
  gHelloGl.clear = glClear;
  gHelloGl.clearColor(0.0f, 0.0f, 0.0f, 1.0f);
  gHelloGl.clear(GL_COLOR_BUFFER_BIT);
  return 3;
}
