/* Calls the functions of the other file and stores what they give. */
extern int table[8];
int fib(int); int sum(const int *, int); void fill(void);
volatile int out[4];
void start_c(void) {
  fill();
  out[0] = fib(10);
  out[1] = sum(table, 8);
  out[2] = table[7] / 2 - 5 % 3;
  out[3] = 0x600d;
}
