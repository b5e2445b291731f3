/* Included ahead of every source of a hosted program (-include, one of the SDK's flags).
 * Every function and variable declared from here on, the program's own and those of the
 * SDK's and Khronos's headers, is hidden: the compiler reaches each one PC-relative,
 * called or with its address taken (a table of GL functions), never through a GOT, which
 * a hosted program does not have. -fvisibility=hidden alone hides what the program
 * defines, not what it declares. */
#pragma GCC visibility push(hidden)
