// A hosted program with a constructor, which the packer refuses.
static int gReady;
__attribute__((constructor)) static void prepare(void) { gReady = 1; }
int main(void) { return gReady; }
