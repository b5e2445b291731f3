/* A library for the dynamic-library tests: one function to look up. */
int quillonPluginAnswer(void) { return 42; }
