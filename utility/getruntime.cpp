// get_run_time: processor time in microseconds.

#include "utility/getruntime.h"

#include <ctime>

long get_run_time(void) {
  // clock() counts CLOCKS_PER_SEC ticks a second; scale without overflow in
  // the common case of a divisor of one million.
  constexpr long per_second = static_cast<long>(CLOCKS_PER_SEC);
  long ticks = static_cast<long>(std::clock());
  if constexpr (per_second <= 1000000 && 1000000 % per_second == 0)
    return ticks * (1000000 / per_second);
  else
    return static_cast<long>(static_cast<double>(ticks) * 1e6 / static_cast<double>(per_second));
}
