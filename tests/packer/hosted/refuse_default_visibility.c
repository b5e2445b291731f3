/* Takes the address of a GL function declared with default visibility, against the
 * SDK's flags: the compiler reaches it through a GOT. */
#pragma GCC visibility push(default)
#include <GLES2/gl2.h>
#pragma GCC visibility pop

void (*gEnable)(GLenum);

int main(void) {
  gEnable = glEnable;
  return 0;
}
