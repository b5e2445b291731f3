/* Compiled without -fPIE: the address of gValue is an absolute in the code. */
int gValue;
int* main(void) { return &gValue; }
