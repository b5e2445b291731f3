/* The host executable's entry. The image sits in the reserved sections beside the
 * runtime; starting it is the application shell's work, which joins here once built. */
int main(void) { return 0; }
