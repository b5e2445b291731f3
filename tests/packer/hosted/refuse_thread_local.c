// A hosted program with C11 thread-local storage, which the packer refuses.
static _Thread_local int tTotal;
int main(void) { return ++tTotal; }
