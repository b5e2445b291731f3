static int gReady;
__attribute__((constructor)) static void prepare(void) { gReady = 1; }
int main(void) { return gReady; }
