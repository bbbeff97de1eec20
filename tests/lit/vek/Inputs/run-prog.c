/* Functions over data and bss: recursion, a loop over an array, a static variable. */
int table[8];
static int seed = 3;
int fib(int n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }
int sum(const int *a, int n) { int s = 0; for (int i = 0; i < n; i++) s += a[i]; return s; }
void fill(void) { for (int i = 0; i < 8; i++) table[i] = i * seed; }
