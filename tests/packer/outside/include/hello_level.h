/* A header of the outside program's own include folder; the SDK test edits a copy. */
#define HELLO_LEVEL 1
