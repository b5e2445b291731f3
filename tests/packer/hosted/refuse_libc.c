// A hosted program that calls the C library, which the packer refuses by name.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

const char* volatile gName = "quillon";

int main(void) {
  printf("%d\n", (int)strlen(gName));
  char* copy = malloc(8);
  FILE* f = fopen(gName, "r");
  return copy != NULL && f != NULL;
}
