/* A host executable that holds no hosted program: the runtime's own main and nothing
 * else. */
extern int quillon_no_hosted_program;
