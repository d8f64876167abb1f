// Opening files where only POSIX systems can show it: permissions for an
// ordinary user, a denial held by a forked process, hard and symbolic links,
// devices, and names that differ only in letter case.

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "tests/runtime/files/file_test_support.h"
#include "tests/runtime/files/unprivileged.h"

namespace stl2wrl {
namespace {

using testing_files::exists;
using testing_files::FileTableTest;
using testing_files::Name;
using testing_files::Sharing;
using testing_files::read_file;
using testing_files::run_unprivileged;
using testing_files::write_file;

class FileOpen : public FileTableTest {};

TEST_F(FileOpen, PermissionsAreHonoured) {
  ASSERT_EQ(::chmod(folder.path().c_str(), 0777), 0);  // reachable after dropping root
  write_file(path("locked.txt"), "keep");
  ASSERT_EQ(::chmod(path("locked.txt").c_str(), 0444), 0);
  ASSERT_EQ(::mkdir(path("closed").c_str(), 0555), 0);

  const std::optional<int32_t> output =
      run_unprivileged([&] { return open("locked.txt", kModeOutput, 1); });
  if (!output) GTEST_SKIP() << "running as root and unable to become an ordinary user";
  EXPECT_EQ(*output, 70);
  EXPECT_EQ(read_file(path("locked.txt")), "keep");
  EXPECT_EQ(run_unprivileged([&] { return open("closed/new.txt", kModeOutput, 1); }), 70);
  EXPECT_EQ(run_unprivileged([&] { return open("closed/new.txt", kModeBinary, 1); }), 70);

  // A binary open of a file it may only read falls back to reading; writing
  // is then refused by the statement, not by the system.
  const auto binary = run_unprivileged([&] {
    const int32_t opened = open("locked.txt", kModeBinary, 1);
    if (opened != 0) return opened;
    if (slot_of(1).writable || !slot_of(1).readable) return -1;
    char byte = 'x';
    ByteElement element{&byte, 1};
    files.file_write_at(1, 1, &element, true);
    return errors.take();
  });
  EXPECT_EQ(binary, 75);
  EXPECT_EQ(read_file(path("locked.txt")), "keep");
}

class LetterCase : public FileTableTest {
 protected:
  std::string contents_of(int32_t number) {
    char bytes[16] = {};
    raw.raw_read(table.slot_of(number), 0, bytes, sizeof bytes);
    return std::string(bytes, std::size_t(raw.last_read_count()));
  }
};

TEST_F(LetterCase, AMissingNameFindsTheOneEntryThatMatchesIgnoringCase) {
  write_file(path("Model.Stl"), "mesh");
  ASSERT_EQ(open("MODEL.STL", kModeInput, 1), 0);
  EXPECT_EQ(contents_of(1), "mesh");
  ASSERT_EQ(open("model.stl", kModeBinary, 2, kAccessReadOnly), 0);
  EXPECT_EQ(contents_of(2), "mesh");
}

// An output opening cuts: it never reaches a file of another name, and a
// missing name is made as written. Openings that do not cut read the match.
TEST_F(LetterCase, OnlyOpeningsThatDoNotCutUseTheMatch) {
  write_file(path("Out.Wrl"), "old");
  ASSERT_EQ(open("OUT.WRL", kModeOutput, 1), 0);
  EXPECT_TRUE(exists(path("OUT.WRL")));
  EXPECT_EQ(read_file(path("Out.Wrl")), "old");
  files.file_close(1, true);
  std::filesystem::remove(path("OUT.WRL"));
  ASSERT_EQ(open("OUT.WRL", kModeBinary, 2), 0);
  ASSERT_EQ(open("OUT.WRL", kModeAppend, 3), 0);
  EXPECT_FALSE(exists(path("OUT.WRL")));
  EXPECT_EQ(contents_of(2), "old");
}

TEST_F(LetterCase, TheExactNameWinsAndTwoMatchesFindNothing) {
  write_file(path("data.txt"), "exact");
  write_file(path("DATA.TXT"), "upper");
  ASSERT_EQ(open("data.txt", kModeInput, 1), 0);
  EXPECT_EQ(contents_of(1), "exact");
  EXPECT_EQ(open("Data.txt", kModeInput, 2), 53);
  ASSERT_EQ(open("Data.txt", kModeOutput, 3), 0);  // created as written
  EXPECT_TRUE(exists(path("Data.txt")));
  EXPECT_EQ(read_file(path("data.txt")), "exact");
}

TEST_F(LetterCase, FoldersAreMatchedToo) {
  ASSERT_EQ(::mkdir(path("Models").c_str(), 0755), 0);
  write_file(path("Models/Part.stl"), "part");
  ASSERT_EQ(open("MODELS\\PART.STL", kModeInput, 1), 0);
  EXPECT_EQ(contents_of(1), "part");
  ASSERT_EQ(open("models/new.wrl", kModeOutput, 2), 0);
  EXPECT_TRUE(exists(path("Models/new.wrl")));
  EXPECT_FALSE(exists(path("models")));
}

// Which file a name reaches, by the one set of rules that the open and every
// guard use: each component as written first, a "\" in it included; where
// that is missing, "\" separates folders and a piece is matched in another
// letter case; a name to be replaced is made as written, never matched.
TEST_F(LetterCase, EachNameReachesTheFileItsRulesName) {
  write_file(path("data.stl"), "lower");
  write_file(path("a\\b.stl"), "literal");
  ASSERT_TRUE(std::filesystem::create_directories(path("a")));
  write_file(path("a/b.stl"), "nested");
  ASSERT_TRUE(std::filesystem::create_directories(path("Models")));
  write_file(path("Models/Part.stl"), "part");
  write_file(path("dup.txt"), "one");
  write_file(path("DUP.TXT"), "two");
  std::string windows_spelling = folder.path();  // absolute, with "\" only
  std::replace(windows_spelling.begin(), windows_spelling.end(), '/', '\\');

  constexpr NameUse kOpen = NameUse::open;
  constexpr NameUse kReplace = NameUse::replace;
  struct Case {
    std::string name;  // in the folder
    NameUse use;
    std::string reaches;  // the file reached, or where a missing one would be made
    FileKind kind;
  };
  const Case cases[] = {
      {"data.stl", kOpen, "data.stl", FileKind::regular},
      {"DATA.STL", kOpen, "data.stl", FileKind::regular},
      {"DATA.STL", kReplace, "DATA.STL", FileKind::missing},
      {"a\\b.stl", kOpen, "a\\b.stl", FileKind::regular},
      {"a\\b.stl", kReplace, "a\\b.stl", FileKind::regular},
      {"A\\B.STL", kOpen, "a/b.stl", FileKind::regular},
      {"A\\B.STL", kReplace, "a/B.STL", FileKind::missing},
      {"a/b.stl", kReplace, "a/b.stl", FileKind::regular},
      {"models\\part.stl", kOpen, "Models/Part.stl", FileKind::regular},
      {"MODELS/new.wrl", kReplace, "Models/new.wrl", FileKind::missing},
      {"MODELS\\\\.\\part.STL", kOpen, "Models/./Part.stl", FileKind::regular},
      {"Dup.txt", kOpen, "Dup.txt", FileKind::missing},  // two matches: none
      {"missing\\x.wrl", kReplace, "missing\\x.wrl", FileKind::missing},
      {"data.stl/x", kOpen, "data.stl/x", FileKind::missing},
      {"models\\", kOpen, "Models/", FileKind::folder},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + (c.use == kReplace ? " to replace" : " to open"));
    const NameTarget target = system_files().reach(path(c.name), c.use);
    EXPECT_EQ(target.place, path(c.reaches));
    EXPECT_EQ(target.kind, c.kind);
    EXPECT_EQ(target.identity.has_value(), c.kind != FileKind::missing);
    if (c.kind != FileKind::regular || c.use != kOpen) continue;
    const OpenResult opened = system_files().open(path(c.name), OpenRequest{.read = true});
    ASSERT_EQ(opened.code, raw::kOk);
    EXPECT_EQ(opened.file->identity(), target.identity);
  }
  // A relative name that starts with "\" starts at the root, as on Windows.
  const NameTarget rooted = system_files().reach(windows_spelling + "\\data.stl", kOpen);
  EXPECT_EQ(rooted.identity, system_files().reach(path("data.stl"), kOpen).identity);
  EXPECT_EQ(rooted.kind, FileKind::regular);
}

// A name to be replaced is made as written: beside a file of another case,
// with "\" taken as written when its folder is missing, and in the folder
// a Windows name finds.
TEST_F(LetterCase, AnOutputIsMadeAsWrittenInTheFolderItsNameFinds) {
  write_file(path("data.stl"), "keep");
  ASSERT_TRUE(std::filesystem::create_directories(path("Sub")));
  for (const char* name : {"DATA.STL", "nosub\\out.wrl", "SUB\\Out.wrl"}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(open(name, kModeOutput, 1), 0);
    files.file_close(1, true);
  }
  EXPECT_EQ(read_file(path("data.stl")), "keep");
  EXPECT_TRUE(exists(path("DATA.STL")));
  EXPECT_TRUE(exists(path("nosub\\out.wrl")));
  EXPECT_TRUE(exists(path("Sub/Out.wrl")));
  EXPECT_FALSE(exists(path("SUB")));
}

// Without the colon these are plain names, so a binary read-only open of
// one that is not there answers 53. Windows would reach its serial device.
TEST_F(FileOpen, DeviceNamesWithoutAColonArePlainFiles) {
  const std::filesystem::path home = std::filesystem::current_path();
  std::filesystem::current_path(folder.path());
  for (const char* name : {"COM1", "COM1.TXT"}) {
    SCOPED_TRACE(name);
    files.file_open(Name(name).rt(), kModeBinary, kAccessReadOnly, kLockNone, 1, 0, false);
    EXPECT_EQ(errors.take(), 53);
    EXPECT_EQ(files.lookup_number(1), 0);
  }
  std::filesystem::current_path(home);
}

TEST_F(Sharing, DenialHeldByAnotherProcess) {
  int ready[2], done[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(done), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child's own opening, held until the parent has tried.
    const char opened = open_shared(5, kModeBinary, kAccessReadWrite, kLockWrite) == 0 ? 'y' : 'n';
    (void)!::write(ready[1], &opened, 1);
    char wait = 0;
    (void)!::read(done[0], &wait, 1);
    ::_exit(0);
  }
  char opened = 0;
  ASSERT_EQ(::read(ready[0], &opened, 1), 1);
  ASSERT_EQ(opened, 'y');
  EXPECT_EQ(open_shared(1, kModeOutput, kAccessNotGiven, kLockNone), 70);
  EXPECT_EQ(open_shared(2, kModeInput, kAccessNotGiven, kLockNone), 0);
  (void)!::write(done[1], "x", 1);
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);
  files.file_close(2, true);  // an output opening cannot cut a file open here
  EXPECT_EQ(open_shared(1, kModeOutput, kAccessNotGiven, kLockNone), 0);
  for (int fd : {ready[0], ready[1], done[0], done[1]}) ::close(fd);
}

// An output opening cuts its file, so it must not reach a file that another
// number of this program holds, by whatever name it is given.
class OutputOverAnOpenFile : public FileTableTest {
 protected:
  void SetUp() override {
    write_file(path("model.stl"), "mesh bytes");
    ASSERT_EQ(::link(path("model.stl").c_str(), path("hard.stl").c_str()), 0);
    ASSERT_EQ(::symlink("model.stl", path("soft.stl").c_str()), 0);
  }
  // An output name in another letter case is another file (LetterCase).
  static constexpr const char* kSpellings[] = {"model.stl", "./model.stl", ".\\model.stl",
                                               "hard.stl", "soft.stl"};
};

TEST_F(OutputOverAnOpenFile, IsRefusedUnderEverySpellingAndCutsNothing) {
  struct Holder {
    const char* label;
    int32_t mode, access;
  };
  const Holder holders[] = {
      {"binary read-only", kModeBinary, kAccessReadOnly},
      {"input", kModeInput, kAccessNotGiven},
      {"random", kModeRandom, kAccessNotGiven},
      {"append", kModeAppend, kAccessNotGiven},
  };
  for (const Holder& holder : holders) {
    for (const char* spelling : kSpellings) {
      SCOPED_TRACE(std::string(holder.label) + " then " + spelling);
      ASSERT_EQ(open("model.stl", holder.mode, 12, holder.access), 0);
      EXPECT_EQ(open(spelling, kModeOutput, 13, kAccessWriteOnly), 55);
      EXPECT_EQ(files.lookup_number(13), 0);
      EXPECT_EQ(read_file(path("model.stl")), "mesh bytes");
      // Modes that do not cut open the same file as before.
      EXPECT_EQ(open(spelling, kModeBinary, 14, kAccessReadOnly), 0);
      EXPECT_EQ(open(spelling, kModeAppend, 15), 0);
      files.file_close(0, false);
    }
  }
  // Held by nothing, the file is cut as any output file is.
  ASSERT_EQ(open("soft.stl", kModeOutput, 13), 0);
  EXPECT_EQ(read_file(path("model.stl")), "");
}

TEST_F(OutputOverAnOpenFile, AnEmptyFileIsRefusedTooAndTheSlotIsGivenBack) {
  write_file(path("model.stl"), "");
  ASSERT_EQ(open("model.stl", kModeBinary, 12, kAccessReadOnly), 0);
  const int32_t held = table.slot_of(12);
  EXPECT_EQ(raw.raw_open(path("hard.stl"), raw::kWrite, 0, raw::kCreateTruncate),
            raw::kAlreadyOpen);
  ASSERT_EQ(open("other.wrl", kModeOutput, 13), 0);
  EXPECT_EQ(table.slot_of(13), held + 1);  // the refused opening's slot, reused
}

// A device is never cut, so naming it twice stays allowed.
TEST_F(OutputOverAnOpenFile, DevicesAreNotRefused) {
  files.file_open(Name("/dev/null").rt(), kModeBinary, kAccessReadOnly, kLockNone, 12, 0, false);
  ASSERT_EQ(errors.take(), 0);
  files.file_open(Name("/dev/null").rt(), kModeOutput, kAccessWriteOnly, kLockNone, 13, 0, false);
  EXPECT_EQ(errors.take(), 0);
}

}  // namespace
}  // namespace stl2wrl
