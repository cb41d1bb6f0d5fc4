/* The smallest Windows program: the file the Authenticode tests sign, break and leave unsigned. */
void start(void) {}
