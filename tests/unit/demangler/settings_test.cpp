// The process-wide settings: the default style, the first marker character
// and the allocator every buffer comes from.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "demangler/cplus-dem.h"
#include "utility/xmalloc.h"

namespace {

constexpr int PA = DEMANGLE_PARAMS | DEMANGLE_ANSI;

// Turns a null result into the text "(null)", so a refused name compares like any other string.
// The buffer is released with std::free, so an installed allocator has to hand out blocks that
// std::free accepts.
std::string demangled(const char *name, int options) {
  char *result = cplus_demangle(name, options);
  std::string text = result != nullptr ? result : "(null)";
  std::free(result);
  return text;
}

class DemangleSettings : public ::testing::Test {
 protected:
  // The settings outlive a test, so the style, marker and allocator are put back here; otherwise a
  // later test would start from whatever the last one installed.
  void TearDown() override {
    current_demangling_style = DEMANGLE_ZEB;
    set_cplus_marker_for_demangling('$');
    set_demangle_allocator({xmalloc, xrealloc});
  }
};

TEST_F(DemangleSettings, ClearStyleBitsUseTheCurrentStyle) {
  EXPECT_EQ(current_demangling_style, DEMANGLE_ZEB);
  EXPECT_EQ(demangled("bar__3Fooi", PA), "Foo::bar(int)");
  EXPECT_EQ(demangled("bar__3Foo", PA), "Foo::bar(void)");

  current_demangling_style = DEMANGLE_LUCID;
  // Lucid wants an F before the parameter list: "bar__3Fooi" is refused, and with no list at all
  // the result is the bare "Foo::bar", without "(void)".
  EXPECT_EQ(demangled("bar__3Fooi", PA), "(null)");
  EXPECT_EQ(demangled("bar__3FooFi", PA), "Foo::bar(int)");
  EXPECT_EQ(demangled("bar__3Foo", PA), "Foo::bar");
  // An explicit style bit wins over the current style.
  EXPECT_EQ(demangled("bar__3Fooi", PA | DEMANGLE_ZEB), "Foo::bar(int)");

  current_demangling_style = DEMANGLE_ARM;
  EXPECT_EQ(demangled("Foo__pt__2_i", PA), "Foo<int>");
  EXPECT_EQ(demangled("Foo__pt__2_i", PA | DEMANGLE_LUCID), "(null)");
}

TEST_F(DemangleSettings, FirstMarkerIsSettable) {
  set_cplus_marker_for_demangling('#');
  EXPECT_EQ(demangled("_#_3Foo", PA), "Foo::~Foo(void)");
  EXPECT_EQ(demangled("_vt#3Foo", PA), "Foo virtual table");
  EXPECT_EQ(demangled("_3Foo#bar", PA), "Foo::bar");
  // "." and the third marker "$" stay.
  EXPECT_EQ(demangled("_._3Foo", PA), "Foo::~Foo(void)");
  EXPECT_EQ(demangled("_$_3Foo", PA), "Foo::~Foo(void)");
  std::string result;
  EXPECT_EQ(cplus_demangle_opname("op#plus", result, 0), 1);
  EXPECT_EQ(result, "operator+");

  set_cplus_marker_for_demangling('$');
  // With '$' back as the first marker, '#' marks nothing, so the name that gave a destructor above
  // is now refused.
  EXPECT_EQ(demangled("_#_3Foo", PA), "(null)");
}

int allocations;
void *counting_malloc(std::size_t size) {
  ++allocations;
  // malloc(0) may return null; asking for one byte instead keeps null as a sign of failure alone.
  return std::malloc(size != 0 ? size : 1);
}
void *counting_realloc(void *ptr, std::size_t size) {
  ++allocations;
  return std::realloc(ptr, size != 0 ? size : 1);
}

TEST_F(DemangleSettings, BuffersComeFromTheInstalledAllocator) {
  allocations = 0;
  set_demangle_allocator({counting_malloc, counting_realloc});
  EXPECT_EQ(demangled("bar__C3FooiPCc", PA), "Foo::bar(int, char const *) const");
  EXPECT_GT(allocations, 0);
  int after_first = allocations;
  // "main" is not a mangled name, and the unchanged count shows that it is refused without asking
  // for a buffer.
  EXPECT_EQ(demangled("main", PA), "(null)");
  EXPECT_EQ(allocations, after_first);
}

}  // namespace
