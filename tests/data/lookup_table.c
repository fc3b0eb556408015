/* Statics, externals, names longer than 8 characters (string table), string
 * literals, a switch with a jump table, and a weak function whose external
 * carries an auxiliary record. */
extern int external_counter;
extern int imported_function_with_long_name(int value);

static int file_local_total = 7;
static const char *messages[] = {"zero", "one", "two", "three", "four"};

static int helper(int x) { return x * 3 + file_local_total; }

const char *describe_value_by_switch(int kind) {
  switch (kind) {
    case 0: return messages[0];
    case 1: return messages[1];
    case 2: return "second literal";
    case 3: return messages[3];
    case 4: return messages[4];
    case 5: return "fifth";
    default: return "other";
  }
}

__attribute__((weak)) int optional_hook_with_default(int v) { return v + 1; }

int accumulate_everything(int n) {
  int sum = 0;
  for (int i = 0; i < n; ++i) sum += helper(i) + external_counter;
  return imported_function_with_long_name(optional_hook_with_default(sum));
}
