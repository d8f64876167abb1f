// The command line children are started with, and the folder part of the
// program's name: pure text rules, tested in every build. The Windows build
// also reads the same lines back through the system (test_win32_host.cpp).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win32/win32_names.h"

namespace stl2wrl::win32 {
namespace {

struct QuotingCase {
  const char* argument;
  const char* quoted;
};

// Escaped for C++ on top of the command line's own rules: R"(...)" keeps
// each case as the command line shows it.
constexpr QuotingCase kQuotingCases[] = {
    {"plain", "plain"},
    {"", R"("")"},
    {"two words", R"("two words")"},
    {"tab\there", "\"tab\there\""},
    {"line\nbreak", "\"line\nbreak\""},
    {"vertical\vtab", "\"vertical\vtab\""},
    {R"(C:\models\in.stl)", R"(C:\models\in.stl)"},             // bare backslashes stay
    {R"(C:\a folder\)", R"("C:\a folder\\")"},                   // doubled before the closing quote
    {R"(say "hi")", R"("say \"hi\"")"},
    {R"(a\"b)", R"("a\\\"b")"},                                  // one backslash, then a quote
    {R"(a\\"b)", R"("a\\\\\"b")"},                               // two, then a quote
    {R"(\\server\share\x y)", R"("\\server\share\x y")"},        // not before a quote: as they are
    {R"(")", R"("\"")"},
    {R"("")", R"("\"\"")"},
    {R"(\)", R"(\)"},
    {R"(\\)", R"(\\)"},
    {R"(end\\ )", R"("end\\ ")"},                                // before a space: as they are
    {R"(trailing\\)", R"(trailing\\)"},
    {R"(x\\" y)", R"("x\\\\\" y")"},
    {"caf\xC3\xA9 \xE2\x82\xAC", "\"caf\xC3\xA9 \xE2\x82\xAC\""},  // bytes above ASCII pass through
    {"%PATH%^&|<>", "%PATH%^&|<>"},                              // the shell's, not the runtime's
};

TEST(Win32CommandLine, QuotesEachArgumentAsTheRuntimeReadsIt) {
  for (const QuotingCase& c : kQuotingCases) {
    EXPECT_EQ(quoted_argument(c.argument), c.quoted) << "argument: [" << c.argument << "]";
  }
}

TEST(Win32CommandLine, QuotesTheProgramAndSeparatesTheArguments) {
  EXPECT_EQ(command_line(R"(C:\Program Files\stl2wrl\stl2wrl-batch.exe)",
                         {"--child-of", "42", "", "a b", R"(x\)"}),
            R"("C:\Program Files\stl2wrl\stl2wrl-batch.exe" --child-of 42 "" "a b" x\)");
  EXPECT_EQ(command_line("p.exe", {}), R"("p.exe")");
}

struct FolderCase {
  const char* file_name;
  const char* folder;
};

constexpr FolderCase kFolderCases[] = {
    {R"(C:\tools\stl2wrl\stl2wrl.exe)", R"(C:\tools\stl2wrl)"},
    {"C:/tools/stl2wrl.exe", "C:/tools"},
    {R"(C:\tools/mixed\stl2wrl.exe)", R"(C:\tools/mixed)"},  // the last separator of either kind
    {R"(C:\stl2wrl.exe)", "C:"},
    {"C:stl2wrl.exe", "C:"},                                 // the drive, its colon kept
    {R"(\\server\share\stl2wrl.exe)", R"(\\server\share)"},
    {R"(\\?\C:\long\stl2wrl.exe)", R"(\\?\C:\long)"},
    {"stl2wrl.exe", "stl2wrl.exe"},                          // no folder part: the name stays whole
    {"", ""},
};

TEST(Win32ProgramFolder, EndsAtTheLastSeparatorOrDriveColon) {
  for (const FolderCase& c : kFolderCases) {
    EXPECT_EQ(folder_part(c.file_name), c.folder) << "file name: " << c.file_name;
  }
}

}  // namespace
}  // namespace stl2wrl::win32
