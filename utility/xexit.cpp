// Exit hooks. Hooks live in blocks of 32 slots; the first block is static
// and further ones come from the C allocator (never freed), so registering
// never allocates through xmalloc and cannot recurse into xexit.

#include "utility/xexit.h"

#include <cstdlib>

void (*_xexit_cleanup)(void) = nullptr;

namespace {

constexpr int xatexit_slots = 32;

struct xatexit_block {
  xatexit_block *next;
  int count;
  void (*fns[xatexit_slots])(void);
};

xatexit_block xatexit_first;
xatexit_block *xatexit_head = &xatexit_first;

}  // namespace

int xatexit(void (*function)(void)) {
  if (!_xexit_cleanup) _xexit_cleanup = xatexit_cleanup;
  xatexit_block *p = xatexit_head;
  if (p->count >= xatexit_slots) {
    auto *b = static_cast<xatexit_block *>(std::malloc(sizeof(xatexit_block)));
    if (!b) return -1;
    b->count = 0;
    b->next = p;
    xatexit_head = p = b;
  }
  p->fns[p->count++] = function;
  return 0;
}

void xatexit_cleanup(void) {
  for (xatexit_block *p = xatexit_head; p; p = p->next)
    for (int n = p->count; --n >= 0;) p->fns[n]();
}

void xexit(int status) {
  if (_xexit_cleanup) _xexit_cleanup();
  std::exit(status);
}
