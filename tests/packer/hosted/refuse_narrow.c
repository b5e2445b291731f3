/* A 32-bit absolute address in the data: narrower than the words the loader relocates. */
char gBuffer[16];
__asm__(".section .data.narrow,\"aw\"\n.globl gNarrow\ngNarrow: .long gBuffer\n.text\n");
extern int gNarrow;
int main(void) { return gNarrow + gBuffer[0]; }
