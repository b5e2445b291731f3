/* A library for the test of a NULL handle's search: a symbol of its own, which no other
 * test loads. */
int quillonPluginApart(void) { return 7; }
