// Linked with every object of quillon_platform and nothing of the runtime: a reference
// from the stand-in up into the runtime leaves an undefined symbol and fails this link.
int main() { return 0; }
