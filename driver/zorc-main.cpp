// Entry point of the compiler driver.
#include "driver/zorc.h"

int main(int argc, char **argv) { zorc_main(argc, argv); }
