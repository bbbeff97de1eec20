// The template language, case by case: a switch table, an input, a template text, and the
// commands it makes.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "driver/spec.h"
#include "driver/specs.h"
#include "driver/temps.h"
#include "driver/zorc.h"
#include "tests/unit/driver/driver_test_support.h"

namespace {

// One template run. The switches and the input are set first, since they decide the conditionals,
// the suffix tests and texts such as %b. A newline in the template ends a command, and a word is
// stored once something ends it: in "a 1\nb 2\nc 3" the final "3" has nothing after it, so the
// last command is just "c".
struct spec_case {
  const char *what;
  std::vector<std::string> switches;
  const char *input;
  const char *spec;
  std::vector<command_words> commands;
};
// Case names in test listings: a stable text, not the record's bytes.
void PrintTo(const spec_case &c, std::ostream *os) { *os << c.what; }

// '\x01' separates a switch name from its argument.
const spec_case spec_cases[] = {
    {"overridden -O", {"O", "O2"}, "prog.s", "cc %{O:-O2} %{O2:-O2}\n", {{"cc", "-O2"}}},
    {"short prefix never overridden", {"O", "O2"}, "prog.s", "cc %{O*}\n", {{"cc", "-O", "-O2"}}},
    {"-fno- overrides", {"fomit-frame-pointer", "fno-omit-frame-pointer"}, "prog.s",
     "cc %{fomit-frame-pointer:yes} %{f*}\n",
     {{"cc", "-fomit-frame-pointer", "-fno-omit-frame-pointer"}}},
    {"-f overrides -fno-", {"mno-abicalls", "mabicalls"}, "prog.s",
     "cc %{mno-abicalls:no} %{mabicalls:yes}\n", {{"cc", "yes"}}},
    {"default output", {}, "dir/prog.s", "as %{!o*:-o %w%b%O}\n", {{"as", "-o", "prog.o"}}},
    {"given output", {"o\x01out.o"}, "prog.s", "as %{!o*:-o %w%b%O} %{o*}\n", {{"as", "-o", "out.o"}}},
    {"pipe alternative", {}, "prog.s", "cc %{|!pipe:%g.s}\n", {{"cc", "T.s"}}},
    {"pipe alternative with -pipe", {"pipe"}, "prog.s", "cc %{|!pipe:%g.s}\n", {{"cc", "-"}}},
    {"negated with -pipe", {"pipe"}, "prog.s", "cc %{!pipe:%g.s} x\n", {{"cc", "x"}}},
    {"first of a repeated switch", {"EL", "EL"}, "prog.s", "ld %{EL}\n", {{"ld", "-EL"}}},
    {"every repeated switch", {"EL", "EL"}, "prog.s", "ld %{EL*}\n", {{"ld", "-EL", "-EL"}}},
    {"unknown named spec", {}, "prog.s", "a %(nosuch)b c\n", {{"a", "b", "c"}}},
    {"suffix test", {}, "x.S", "a %{.S:upper} %{.s:lower} %{!.s:not-lower}\n",
     {{"a", "upper", "not-lower"}}},
    {"word across a conditional", {"c"}, "prog.s", "a -o %{c:foo}bar\n", {{"a", "-o", "foobar"}}},
    {"word across a false conditional", {}, "prog.s", "a -o %{c:foo}bar\n", {{"a", "-o", "bar"}}},
    {"joined arguments", {"L\x01x"}, "prog.s", "ld %{^L*} %{L*}\n", {{"ld", "-Lx", "-L", "x"}}},
    {"matched part", {"DX", "DY=1"}, "prog.s", "cpp %{D*:-Y%*}\n", {{"cpp", "-YX", "-YY=1"}}},
    {"backslash keeps a blank", {}, "prog.s", "a b\\ c\n", {{"a", "b c"}}},
    {"commands per line, last word unstored", {}, "prog.s", "a 1\nb 2\nc 3", {{"a", "1"}, {"b", "2"}, {"c"}}},
    {"pipe without -pipe", {}, "prog.s", "a |\nb\n", {{"a"}, {"b"}}},
    {"pipe with -pipe", {"pipe"}, "prog.s", "a |\nb %|\n", {{"a", "|", "b", "-"}}},
    {"base and input", {}, "sub/x.y.c", "%b %i %O\n", {{"x.y", "sub/x.y.c", ".o"}}},
    {"dot file has no suffix", {}, ".hidden", "%b %{.hidden:no}\n", {{".hidden"}}},
    {"percent", {}, "prog.s", "a %%b\n", {{"a", "%b"}}},
    {"predefines", {}, "prog.s", "cpp %p\n",
     {{"cpp", "-Dmips", "-DMIPSEB", "-DR3000", "-D_mips", "-D_MIPSEB", "-D_R3000"}}},
    {"converted predefines", {}, "prog.s", "cpp %P\n",
     {{"cpp", "-D__mips__", "-D__MIPSEB__", "-D__R3000__", "-D___mips__", "-D_MIPSEB",
       "-D_R3000", "-D__mips", "-D__MIPSEB", "-D__R3000", "-D___mips"}}},
    {"converted named spec", {}, "prog.s", "cpp %[predefines]\n",
     {{"cpp", "-D__mips__", "-D__MIPSEB__", "-D__R3000__", "-D___mips__", "-D___MIPSEB__",
       "-D___R3000__"}}},
    {"version numbers", {}, "prog.s", "cc -D%v1 -D%v2\n", {{"cc", "-D2", "-D8"}}},
    {"assembler options", {"G8", "EB", "mips3", "O2", "g"}, "prog.s", "yomp %a\n",
     {{"yomp", "-G8", "-EB", "-mips3", "-O2", "-g"}}},
    {"debug-table pass", {"c"}, "prog.s", "yomp x\n%A\n",
     {{"yomp", "x"}, {"mips-quarn", "-o", "prog.o", "prog.s"}}},
    {"linker options once", {}, "prog.s", "%x{-a} %x{-b} %x{-a} ld %X\n", {{"ld", "-a", "-b"}}},
    {"negated test without body", {}, "prog.s", "a %{!S} b\n", {{"a", "b"}}},
    // The command ends inside the %W conditional: nothing of it is left to queue.
    {"command ended inside %W", {"c"}, "prog.s", "x %W{c:y\n}\n", {{"x", "y"}}},
};

class SpecTest : public testing::TestWithParam<spec_case> {
 protected:
  // Other tests leave a failing result, the save-temps flag or unread commands behind, so all
  // three are reset. The last call is there to empty the record.
  void SetUp() override {
    driver_test_init();
    set_execute_result(0);
    save_temps_flag = 0;
    take_commands();
  }
};

TEST_P(SpecTest, MakesTheCommands) {
  const spec_case &c = GetParam();
  set_switches(c.switches);
  set_input(c.input);
  // Zero means that the template was expanded to its end and no command failed.
  EXPECT_EQ(do_spec(c.spec), 0);
  EXPECT_EQ(take_commands(), c.commands) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Cases, SpecTest, testing::ValuesIn(spec_cases));

// Starts each test with no switches and the input "prog.s", for checks that need more than a
// comparison of commands.
class SpecRun : public testing::Test {
 protected:
  void SetUp() override {
    driver_test_init();
    set_execute_result(0);
    save_temps_flag = 0;
    set_switches({});
    set_input("prog.s");
    take_commands();
  }
};

TEST_F(SpecRun, UniqueNamesCountAcrossTexts) {
  ASSERT_EQ(do_spec("a %u %u %U\n"), 0);
  ASSERT_EQ(do_spec("b %u\n"), 0);
  // Collects the commands of both expansions, in the order they ran.
  auto commands = take_commands();
  ASSERT_EQ(commands.size(), 2u);
  const command_words &a = commands[0];
  ASSERT_EQ(a.size(), 4u);
  EXPECT_NE(a[1], a[2]);
  // %u makes a new name each time, while %U repeats the latest one. The count goes on into the
  // next text, so the second command's name differs from the first's too.
  EXPECT_EQ(a[2], a[3]);
  EXPECT_EQ(a[1].substr(0, 1), "T");
  EXPECT_NE(commands[1][1], a[2]);
}

TEST_F(SpecRun, SaveTempsUsesTheBaseName) {
  save_temps_flag = 1;
  ASSERT_EQ(do_spec("a %g.i %u.o %U.s\n"), 0);
  // With the flag set the names come from the input's base, so they differ by suffix alone: for
  // "prog.s", %g.i gives "prog.i" and not a name beginning with "T".
  EXPECT_EQ(take_commands(), (std::vector<command_words>{{"a", "prog.i", "prog.o", "prog.s"}}));
}

TEST_F(SpecRun, ErrorStopsTheExpansion) {
  testing::internal::CaptureStderr();
  // No -E is set, so the condition holds and %e reports the text up to the closing brace. "a" had
  // already run at its newline; "b" is not reached.
  EXPECT_EQ(do_spec("a\n%{!E:%eno E here}\nb\n"), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "zorc: no E here\n");
  EXPECT_EQ(take_commands(), (std::vector<command_words>{{"a"}}));
}

TEST_F(SpecRun, FailingCommandStopsTheExpansion) {
  set_execute_result(-1);
  EXPECT_EQ(do_spec("a\nb\n"), -1);
  // The failing command is itself recorded, so a size of one shows that "b" was not started.
  EXPECT_EQ(take_commands().size(), 1u);
}

TEST_F(SpecRun, MarkedWordsGoToTheQueues) {
  char always[] = "/tmp/zorc-spec-test-XXXXXX";
  char failure[] = "/tmp/zorc-spec-test-XXXXXX";
  // mkstemp creates the file as well as the name. The files must really exist, because the test
  // watches which of them get deleted.
  close(mkstemp(always));
  close(mkstemp(failure));
  set_switches({std::string("o\x01") + failure});
  // %d marks the first path for deletion in any event, while %W{o*} expands to "-o" and the second
  // path and marks that last word for deletion on failure.
  std::string spec = std::string("a %d") + always + " %W{o*}\n";
  ASSERT_EQ(do_spec(spec.c_str()), 0);
  // Acts on the failure queue alone: the -o file goes and the %d file stays until
  // delete_temp_files().
  delete_failure_queue();
  EXPECT_NE(access(failure, F_OK), 0);
  EXPECT_EQ(access(always, F_OK), 0);
  clear_failure_queue();
  delete_temp_files();
  EXPECT_NE(access(always, F_OK), 0);
}

TEST_F(SpecRun, WQueuesTheLastWordAfterACommandInside) {
  char kept[] = "/tmp/zorc-spec-test-XXXXXX";
  char queued[] = "/tmp/zorc-spec-test-XXXXXX";
  close(mkstemp(kept));
  close(mkstemp(queued));
  set_switches({"c"});
  // The newline inside the braces ends the first command as "a", the kept path and "b". The second
  // command is still open when the brace closes, so its last word is the one queued.
  std::string spec = std::string("a ") + kept + " %W{c:b\nc " + queued + " }\n";
  ASSERT_EQ(do_spec(spec.c_str()), 0);
  EXPECT_EQ(take_commands(), (std::vector<command_words>{{"a", kept, "b"}, {"c", queued}}));
  delete_failure_queue();
  clear_failure_queue();
  EXPECT_NE(access(queued, F_OK), 0);
  // The word from the command that had already ended was not queued, so its file survives and the
  // test removes it itself.
  EXPECT_EQ(access(kept, F_OK), 0);
  unlink(kept);
}

TEST_F(SpecRun, OutputWordBecomesTheOutfile) {
  ASSERT_EQ(do_spec("as -o %w%b.obj\n"), 0);
  // set_input() had put "prog.s" here; %w replaces it with the finished word, "prog" from %b
  // followed by ".obj".
  EXPECT_STREQ(outfiles[0], "prog.obj");
  // Empties the queue so that the name is not left for a later test's deletion.
  clear_failure_queue();
}

TEST_F(SpecRun, MatchedSwitchesAreRecognised) {
  set_switches({"EL", "EB"});
  ASSERT_EQ(do_spec("a %{EL}\n"), 0);
  // Expanding a template marks the switches it matches, without a call to validate_all_switches().
  // EB is not named here and stays unmarked.
  EXPECT_EQ(switches[0].recognised, 1);
  EXPECT_EQ(switches[1].recognised, 0);
}

using SpecDeath = SpecRun;

TEST_F(SpecDeath, SelfReferringSpecIsFatal) {
  // The definition is made in the test process and stays after the test; just the expansion that
  // exits runs in a child.
  set_spec("loop", "%(loop)");
  EXPECT_EXIT(do_spec("a %(loop)\n"), testing::ExitedWithCode(1),
              "zorc: spec `loop' refers to itself without end");
}

TEST_F(SpecDeath, MalformedTextsAreFatal) {
  // The texts break off after "%", inside a condition or before its closing brace, or give a
  // suffix test no body or a "|". The others leave %x unclosed, follow %W with something other
  // than a brace, give %v no digit, or use an unknown letter. All of them must exit with status 1
  // and not read past the end of the text.
  EXPECT_EXIT(do_spec("a %"), testing::ExitedWithCode(1), "Invalid specification!  Bug in cc.");
  EXPECT_EXIT(do_spec("a %{S"), testing::ExitedWithCode(1), "Invalid specification!");
  EXPECT_EXIT(do_spec("a %{S:x"), testing::ExitedWithCode(1), "Invalid specification!");
  EXPECT_EXIT(do_spec("a %{.s}"), testing::ExitedWithCode(1), "Invalid specification!");
  EXPECT_EXIT(do_spec("a %{|.s:x}"), testing::ExitedWithCode(1), "Invalid specification!");
  EXPECT_EXIT(do_spec("a %x{b"), testing::ExitedWithCode(1), "Invalid specification!");
  EXPECT_EXIT(do_spec("a %Wx"), testing::ExitedWithCode(1), "Invalid specification!");
  EXPECT_EXIT(do_spec("a %v"), testing::ExitedWithCode(1), "Invalid specification!");
  EXPECT_EXIT(do_spec("a %q"), testing::ExitedWithCode(1), "unrecognized spec option `q'");
}

// Each template names the next one twice: 2^40 expansions that never nest deeply.
TEST_F(SpecDeath, DoublingSpecsAreFatal) {
  // Defines double0 to double39, each naming its successor twice. The nesting is at most about
  // forty deep, so a limit on depth alone would not stop it; the total number of expansions has to
  // be bounded.
  for (int i = 0; i < 40; i++) {
    std::string name = "double" + std::to_string(i);
    std::string next = "%(double" + std::to_string(i + 1) + ")";
    set_spec(name.c_str(), (next + next).c_str());
  }
  EXPECT_EXIT(do_spec("a %(double0)\n"), testing::ExitedWithCode(1),
              "zorc: spec `double[0-9]+' expands without end");
  // Ten levels of doubling are still expanded.
  set_spec("double10", "x");
  // Cutting the chain at double10 leaves 2^10 = 1024 copies of "x". No blank stands between them,
  // so they join into a single word.
  ASSERT_EQ(do_spec("a %(double0)\n"), 0);
  auto commands = take_commands();
  EXPECT_EQ(commands, (std::vector<command_words>{{"a", std::string(1024, 'x')}}));
}

// Conditionals nested without end (a specs file can hold any text) stop with a message
// long before the stack or the time runs out.
TEST_F(SpecDeath, DeeplyNestedConditionalsAreFatal) {
  std::string spec = "a ";
  // No switch q is set, so each condition holds and the expansion really enters every level. The
  // braces appended below balance the text, which leaves the depth as its one fault.
  for (int i = 0; i < 100000; i++) spec += "%{!q:";
  spec += "x";
  spec.append(100000, '}');
  spec += "\n";
  EXPECT_EXIT(do_spec(spec.c_str()), testing::ExitedWithCode(1),
              "zorc: spec conditionals nested too deeply");
  // A depth the built-in templates could reach is still expanded.
  std::string fine = "a ";
  for (int i = 0; i < 40; i++) fine += "%{!q:";
  fine += "x";
  fine.append(40, '}');
  fine += "\n";
  ASSERT_EQ(do_spec(fine.c_str()), 0);
  // The forty levels add no text of their own, so the innermost "x" comes out as one plain word.
  EXPECT_EQ(take_commands(), (std::vector<command_words>{{"a", "x"}}));
}

}  // namespace
