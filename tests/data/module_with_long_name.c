/* An object with public functions, data, a string literal and a switch. */
static int counter;
int external_value = 3;
extern int helper_defined_elsewhere(int);

int a_function_with_a_rather_long_name(int x) {
  switch (x) {
    case 0: return helper_defined_elsewhere(1);
    case 1: return 7;
    case 2: return counter++;
    case 3: return 9;
    case 4: return 11;
    default: return external_value;
  }
}

const char* greeting(void) { return "hello, archive"; }
