/* Takes the address of gShared's GOT entry, which no linker relaxation removes. */
int gShared = 5;
int main(void) {
  int** slot;
  __asm__("leaq gShared@GOTPCREL(%%rip), %0" : "=r"(slot));
  return **slot;
}
