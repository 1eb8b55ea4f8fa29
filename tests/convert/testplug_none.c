/* testplug_none.c - a shared library that exports no conversion function. */
int SomethingElse(void);
int SomethingElse(void) { return 42; }
