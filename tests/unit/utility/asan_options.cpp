// The out-of-memory tests ask for impossible sizes; under AddressSanitizer
// such a request must come back null, as it does from the plain C library,
// instead of aborting the process.
extern "C" __attribute__((used, visibility("default"))) const char *__asan_default_options() {
  return "allocator_may_return_null=1";
}
