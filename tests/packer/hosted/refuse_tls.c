static __thread int tCount;
int main(void) { return ++tCount; }
