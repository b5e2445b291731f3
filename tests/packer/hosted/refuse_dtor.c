// A hosted program with a destructor, which the packer refuses.
static int gDone;
__attribute__((destructor)) static void finish(void) { gDone = 1; }
int main(void) { return gDone; }
