// A hosted program with thread-local storage, which the packer refuses.
static __thread int tCount;
int main(void) { return ++tCount; }
