// The program that makes the suites' precompiled GoogleTest header; it does nothing.
int main() { return 0; }
