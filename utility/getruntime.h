// Processor time used by the process.
#pragma once

// Microseconds of processor time, from the C clock().
long get_run_time(void);
