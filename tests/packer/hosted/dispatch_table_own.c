/* A function of the program's own, defined apart from the table that holds its address. */
int tableOwn(void) { return 7; }
