/* A second, short-named object. */
int helper_defined_elsewhere(int v) { return v * 2; }
int helper_table[4] = {1, 2, 3, 4};
