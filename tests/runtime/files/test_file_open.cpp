// Opening and closing numbered files on real files: modes, access and lock
// codes, creation rules, the failure numbers, the table's numbers and slots,
// and the Linux rules for names (separators, letter case, NUL, serial ports).

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "runtime/values/allocation.h"
#include "tests/runtime/files/file_test_support.h"

namespace stl2wrl {
namespace {

using testing_files::exists;
using testing_files::FileTableTest;
using testing_files::Name;
using testing_files::read_file;
using testing_files::run_unprivileged;
using testing_files::write_file;

class FileOpen : public FileTableTest {};

struct CreationCase {
  const char* label;
  int32_t mode;
  int32_t access;
  int32_t error;  // for a name that does not exist
  bool created;
  bool readable;
  bool writable;
};

TEST_F(FileOpen, MissingNameIsCreatedOnlyWhereTheModeCreates) {
  const CreationCase cases[] = {
      {"random", kModeRandom, kAccessNotGiven, 0, true, true, true},
      {"binary", kModeBinary, kAccessNotGiven, 0, true, true, true},
      {"input", kModeInput, kAccessNotGiven, 53, false, false, false},
      {"output", kModeOutput, kAccessNotGiven, 0, true, false, true},
      {"append", kModeAppend, kAccessNotGiven, 0, true, false, true},
      {"mode 0 is random", 0, kAccessNotGiven, 0, true, true, true},
      {"binary read-only", kModeBinary, kAccessReadOnly, 53, false, false, false},
      {"random read-only", kModeRandom, kAccessReadOnly, 53, false, false, false},
      {"binary write-only", kModeBinary, kAccessWriteOnly, 0, true, false, true},
      {"binary read-write", kModeBinary, kAccessReadWrite, 0, true, true, true},
      {"input read-write", kModeInput, kAccessReadWrite, 53, false, false, false},
      {"output read-write", kModeOutput, kAccessReadWrite, 0, true, true, true},
  };
  int index = 0;
  for (const CreationCase& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string name = "new" + std::to_string(index++) + ".dat";
    ASSERT_EQ(open(name, c.mode, 1, c.access), c.error);
    EXPECT_EQ(exists(path(name)), c.created);
    EXPECT_EQ(files.lookup_number(1), c.error == 0 ? 1 : 0);
    if (c.error == 0) {
      EXPECT_EQ(slot_of(1).readable, c.readable);
      EXPECT_EQ(slot_of(1).writable, c.writable);
      EXPECT_EQ(read_file(path(name)), "");
      files.file_close(1, true);
    }
  }
}

TEST_F(FileOpen, AccessAndLockCodesSetTheSlot) {
  struct Case {
    int32_t mode, access, lock;
    bool readable, writable, deny_read, deny_write;
  };
  const Case cases[] = {
      {kModeInput, kAccessNotGiven, kLockNone, true, false, false, false},
      {kModeInput, kAccessWriteOnly, 1, false, true, false, false},
      {kModeOutput, kAccessReadOnly, kLockReadWrite, true, false, true, true},
      {kModeAppend, kAccessReadWrite, kLockRead, true, true, true, false},
      {kModeBinary, kAccessReadOnly, kLockWrite, true, false, false, true},
      {kModeRandom, kAccessNotGiven, 9, true, true, false,
       false},  // unknown lock codes deny nothing
  };
  write_file(path("codes.dat"), "");
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "mode " << c.mode << " access " << c.access << " lock " << c.lock);
    ASSERT_EQ(open("codes.dat", c.mode, 3, c.access, c.lock), 0);
    const FileSlot& slot = slot_of(3);
    EXPECT_EQ(slot.readable, c.readable);
    EXPECT_EQ(slot.writable, c.writable);
    EXPECT_EQ(slot.deny_read, c.deny_read);
    EXPECT_EQ(slot.deny_write, c.deny_write);
    EXPECT_EQ(slot.column, 1);
    EXPECT_EQ(slot.mode, c.mode == kModeAppend ? kModeOutput : c.mode);
    files.file_close(3, true);
  }
}

TEST_F(FileOpen, OutputCutsOnlyAFileThatIsNotEmpty) {
  write_file(path("full.txt"), "old contents");
  write_file(path("empty.txt"), "");
  // An empty file must not even be cut: its modification time stays.
  const struct timespec long_ago[2] = {{946'684'800, 0}, {946'684'800, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path("empty.txt").c_str(), long_ago, 0), 0);

  ASSERT_EQ(open("full.txt", kModeOutput, 1), 0);
  ASSERT_EQ(open("empty.txt", kModeOutput, 2), 0);
  EXPECT_EQ(read_file(path("full.txt")), "");
  struct stat st;
  ASSERT_EQ(::stat(path("empty.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 946'684'800);
}

TEST_F(FileOpen, AppendStartsAtTheEndAndRandomGetsAZeroedRecordBuffer) {
  write_file(path("log.txt"), "12345");
  ASSERT_EQ(open("log.txt", kModeAppend, 1), 0);
  EXPECT_EQ(slot_of(1).position, 5);
  EXPECT_EQ(read_file(path("log.txt")), "12345");

  ASSERT_EQ(open_random("records.dat", 2, 300), 0);
  const FileSlot& random = slot_of(2);
  EXPECT_EQ(random.record_length, 300);
  ASSERT_TRUE(random.record_buffer);
  EXPECT_EQ(std::string(random.record_buffer.get(), 300), std::string(300, '\0'));

  ASSERT_EQ(open_random("default.dat", 3, -1), 0);  // -1 counts as not given
  EXPECT_EQ(slot_of(3).record_length, 128);
  ASSERT_EQ(open("plain.dat", kModeRandom, 4), 0);
  EXPECT_EQ(slot_of(4).record_length, 128);
}

TEST_F(FileOpen, InputProbesForTheEndOfFileMark) {
  write_file(path("marked.txt"), std::string("\x1a"
                                             "after",
                                             6));
  write_file(path("plain.txt"), "text\x1a");
  write_file(path("empty.txt"), "");
  ASSERT_EQ(open("marked.txt", kModeInput, 1), 0);
  ASSERT_EQ(open("plain.txt", kModeInput, 2), 0);
  ASSERT_EQ(open("empty.txt", kModeInput, 3), 0);
  EXPECT_TRUE(slot_of(1).at_end);
  EXPECT_EQ(slot_of(1).position, 0);  // the probe's byte is read again later
  EXPECT_FALSE(slot_of(2).at_end);
  EXPECT_EQ(slot_of(2).position, 0);
  EXPECT_FALSE(slot_of(3).at_end);
}

TEST_F(FileOpen, ArgumentFailures) {
  write_file(path("there.txt"), "x");
  struct Case {
    const char* label;
    int32_t number;
    int32_t mode;
    int64_t record_length;
    bool length_given;
    int32_t error;
  };
  const Case cases[] = {
      {"record length 0", 1, kModeRandom, 0, true, 5},
      {"record length -2", 1, kModeBinary, -2, true, 5},
      {"record length 0 not given", 1, kModeRandom, 0, false, 0},
      {"number 0", 0, kModeInput, 0, false, 52},
      {"negative number", -3, kModeInput, 0, false, 52},
      {"number beyond the table's bound", FileTable::kHighestFileNumber + 1, kModeInput, 0, false,
       52},
      {"unknown mode", 1, 6, 0, false, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    files.file_open(Name(path("there.txt")).rt(), c.mode, kAccessNotGiven, kLockNone, c.number,
                    c.record_length, c.length_given);
    EXPECT_EQ(errors.take(), c.error);
    EXPECT_EQ(files.lookup_number(c.number), c.error == 0 ? 1 : c.number < 1 ? -2 : 0);
    files.file_close(c.number, true);
  }
}

TEST_F(FileOpen, SecondOpenOfANumberIsRefusedAndLeavesTheFirst) {
  write_file(path("a.txt"), "a");
  ASSERT_EQ(open("a.txt", kModeInput, 12), 0);
  const uint64_t serial = slot_of(12).serial;
  EXPECT_EQ(open("b.txt", kModeOutput, 12), 55);
  EXPECT_FALSE(exists(path("b.txt")));
  EXPECT_EQ(slot_of(12).serial, serial);
}

TEST_F(FileOpen, NameFailures) {
  write_file(path("file.txt"), "x");
  ASSERT_EQ(::mkdir(path("folder").c_str(), 0755), 0);
  struct Case {
    const char* label;
    std::string name;
    int32_t mode;
    int32_t error;
  };
  const Case cases[] = {
      {"input in a missing folder", path("nowhere/a.txt"), kModeInput, 76},
      {"output in a missing folder", path("nowhere/a.txt"), kModeOutput, 76},
      {"binary in a missing folder", path("nowhere/a.txt"), kModeBinary, 76},
      {"a file used as a folder", path("file.txt/a.txt"), kModeInput, 76},
      {"the empty name", "", kModeBinary, 76},
      {"input of a folder", path("folder"), kModeInput, 70},
      {"output to a folder", path("folder"), kModeOutput, 70},
      {"binary on a folder", path("folder"), kModeBinary, 70},
      {"input of a missing file", path("missing.txt"), kModeInput, 53},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    files.file_open(Name(c.name).rt(), c.mode, 0, 0, 4, 0, false);
    EXPECT_EQ(errors.take(), c.error);
    EXPECT_EQ(files.lookup_number(4), 0);
  }
  EXPECT_FALSE(exists(path("nowhere")));
}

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

TEST_F(FileOpen, CloseIsSilentForNumbersThatAreNotOpen) {
  write_file(path("a.txt"), "a");
  ASSERT_EQ(open("a.txt", kModeInput, 12), 0);
  for (int32_t number : {12, 12, 0, -5, 5000, 13}) {
    files.file_close(number, true);
    EXPECT_EQ(errors.raised, 0) << number;
  }
  EXPECT_EQ(files.lookup_number(12), 0);
}

TEST_F(FileOpen, CloseAllClosesEveryNumberButNothingWhileAnErrorIsPending) {
  write_file(path("a.txt"), "a");
  for (int32_t number : {1, 7, 300}) ASSERT_EQ(open("a.txt", kModeInput, number), 0);

  errors.raise_error(9);
  files.file_close(0, false);
  files.file_open(Name(path("b.txt")).rt(), kModeOutput, kAccessNotGiven, kLockNone, 2, 0, false);
  EXPECT_EQ(errors.take(), 9);
  EXPECT_EQ(files.lookup_number(7), 1);
  EXPECT_FALSE(exists(path("b.txt")));

  files.file_close(0, false);
  for (int32_t number : {1, 7, 300}) EXPECT_EQ(files.lookup_number(number), 0) << number;
  EXPECT_EQ(table.lowest_free_number(), 1);
}

TEST_F(FileOpen, SlotsAreReusedWithANewSerial) {
  write_file(path("a.txt"), "a");
  ASSERT_EQ(open("a.txt", kModeInput, 12), 0);
  ASSERT_EQ(open("a.txt", kModeInput, 13), 0);
  const int32_t slot12 = table.slot_of(12);
  const uint64_t serial12 = slot_of(12).serial;
  EXPECT_NE(slot12, table.slot_of(13));
  EXPECT_NE(serial12, slot_of(13).serial);

  files.file_close(12, true);
  EXPECT_FALSE(table.slot(slot12)->open);
  ASSERT_EQ(open("a.txt", kModeBinary, 20), 0);
  EXPECT_EQ(table.slot_of(20), slot12);
  EXPECT_GT(slot_of(20).serial, slot_of(13).serial);
  EXPECT_EQ(slot_of(20).mode, kModeBinary);
  EXPECT_FALSE(slot_of(20).at_end);

  // A failed open gives its slot back too: the next open takes the same one.
  files.file_close(20, true);
  EXPECT_EQ(open("missing.txt", kModeInput, 21), 53);
  ASSERT_EQ(open("a.txt", kModeInput, 22), 0);
  EXPECT_EQ(table.slot_of(22), slot12);
}

TEST_F(FileOpen, NumberMapGrowsOnDemand) {
  write_file(path("a.txt"), "a");
  EXPECT_EQ(files.lookup_number(-1), -2);
  EXPECT_EQ(files.lookup_number(0), -2);
  EXPECT_EQ(files.lookup_number(40), 0);
  EXPECT_EQ(table.highest_number(), 40);

  ASSERT_EQ(open("a.txt", kModeInput, 5000), 0);
  EXPECT_EQ(table.highest_number(), 5000);
  EXPECT_EQ(files.lookup_number(5000), 1);
  EXPECT_EQ(table.lowest_free_number(), 1);
  for (int32_t number = 1; number <= 3; ++number) ASSERT_EQ(open("a.txt", kModeInput, number), 0);
  EXPECT_EQ(table.lowest_free_number(), 4);
  files.file_close(2, true);
  EXPECT_EQ(table.lowest_free_number(), 2);
}

TEST_F(FileOpen, LowestFreeNumberIsPastTheHighestWhenAllAreOpen) {
  write_file(path("a.txt"), "a");
  for (int32_t number = 1; number <= 3; ++number) ASSERT_EQ(open("a.txt", kModeInput, number), 0);
  EXPECT_EQ(table.lowest_free_number(), 4);
}

TEST_F(FileOpen, RunningOutOfMemoryFailsTheOpenCleanly) {
  write_file(path("a.txt"), "a");
  // Fail the first, second, ... allocation of an open until one succeeds:
  // each failure must leave the number closed and the table usable.
  for (long fail_at = 1;; ++fail_at) {
    SCOPED_TRACE(fail_at);
    int32_t error = 0;
    {
      AllocationFailure failure(fail_at);
      error = open_random("a.txt", 9, 64);
    }
    if (error == 0) break;
    ASSERT_EQ(error, 7);
    ASSERT_EQ(files.lookup_number(9), 0);
    ASSERT_LT(fail_at, 10);
  }
  EXPECT_EQ(slot_of(9).record_length, 64);
}

TEST_F(FileOpen, BackslashesSeparateFolders) {
  ASSERT_EQ(::mkdir(path("models").c_str(), 0755), 0);
  write_file(path("models/part.stl"), "solid");
  files.file_open(Name(folder.path() + "\\models\\part.stl").rt(), kModeInput, kAccessNotGiven,
                  kLockNone, 1, 0, false);
  ASSERT_EQ(errors.take(), 0);
  char bytes[5];
  ASSERT_EQ(raw.raw_read(table.slot_of(1), 0, bytes, 5), 0);
  EXPECT_EQ(std::string(bytes, 5), "solid");

  files.file_open(Name(folder.path() + "\\models\\made.txt").rt(), kModeOutput, kAccessNotGiven,
                  kLockNone, 2, 0, false);
  ASSERT_EQ(errors.take(), 0);
  EXPECT_TRUE(exists(path("models/made.txt")));
}

TEST_F(FileOpen, NameIsCutAtItsFirstNul) {
  write_file(path("real.txt"), "r");
  files.file_open(Name(path("real.txt") + std::string("\0.bak", 5)).rt(), kModeInput,
                  kAccessNotGiven, kLockNone, 1, 0, false);
  EXPECT_EQ(errors.take(), 0);
  files.file_open(Name(path("made.txt") + std::string("\0junk", 5)).rt(), kModeOutput,
                  kAccessNotGiven, kLockNone, 2, 0, false);
  EXPECT_EQ(errors.take(), 0);
  EXPECT_TRUE(exists(path("made.txt")));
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

TEST_F(LetterCase, CreatingModesUseTheMatchInsteadOfMakingASecondFile) {
  write_file(path("Out.Wrl"), "old");
  ASSERT_EQ(open("OUT.WRL", kModeOutput, 1), 0);
  EXPECT_FALSE(exists(path("OUT.WRL")));
  EXPECT_EQ(read_file(path("Out.Wrl")), "");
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

TEST_F(FileOpen, SerialPortNames) {
  struct Case {
    const char* name;
    int32_t error;
  };
  // No serial service exists, so a well-formed port is unavailable (68).
  // Binary read-only opens only existing files, so a plain name that is not
  // there answers 53 without creating anything.
  const Case cases[] = {
      {"COM1:", 68},
      {"com2:9600,N,8,1", 68},
      {"Com255:1200,e,7,2,RS,CS500,DS0,LF", 68},
      {"COM3:,,,,CD100", 68},
      {"COM1:9600,RB2048,TB512,BIN", 68},
      {"COM256:", 64},
      {"COM1:9601", 64},
      {"COM1:9600,X", 64},
      {"COM1:9600,N,9", 64},
      {"COM1:CS70000", 64},
      {"COM1: 9600", 64},
      {"COM1", 53},
      {"COM1.TXT", 53},
      {"COM0:", 53},
      {"COMX:", 53},
      {"COM01:", 53},
  };
  // Plain names are relative: resolve them in the temporary folder.
  const std::string home = std::filesystem::current_path();
  std::filesystem::current_path(folder.path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    files.file_open(Name(c.name).rt(), kModeBinary, kAccessReadOnly, kLockNone, 1, 0, false);
    EXPECT_EQ(errors.take(), c.error);
    EXPECT_EQ(files.lookup_number(1), 0);
    files.file_close(1, true);
  }
  std::filesystem::current_path(home);
}

TEST_F(FileOpen, RawOpenReportsClassesAndRetries) {
  write_file(path("a.txt"), "a");
  EXPECT_EQ(raw.raw_open(path("missing"), raw::kRead, 0, raw::kCreateNever), raw::kNotFound);
  EXPECT_EQ(raw.raw_open(path("no/missing"), raw::kRead, 0, raw::kCreateAlways),
            raw::kPathNotFound);
  EXPECT_EQ(raw.raw_open("COM7:", raw::kRead, 0, raw::kCreateNever), raw::kNotReady);
  EXPECT_EQ(raw.raw_open("COM700:", raw::kRead, 0, raw::kCreateNever), raw::kBadDeviceName);

  const int32_t index = raw.raw_open(path("a.txt"), raw::kRead | raw::kWrite, 0, raw::kCreateRetry);
  ASSERT_GE(index, 0);
  EXPECT_EQ(table.slot(index)->number, 0);  // raw openings are bound to no number
  EXPECT_EQ(raw.raw_size(index), 1);
  EXPECT_EQ(raw.raw_close(index), 0);
  EXPECT_EQ(raw.raw_close(index), raw::kNotOpen);
  EXPECT_EQ(raw.raw_size(index), raw::kNotOpen);
  EXPECT_EQ(raw.raw_close(999), raw::kNotOpen);
}

// Two openings of one file conflict the way Windows sharing does.
class Sharing : public FileTableTest {
 protected:
  void SetUp() override { write_file(path("shared.dat"), "shared"); }
  int32_t open_shared(int32_t number, int32_t mode, int32_t access, int32_t lock) {
    return open("shared.dat", mode, number, access, lock);
  }
};

TEST_F(Sharing, SecondOpeningMeetsTheFirstOnesDenialAndAccess) {
  struct Opening {
    int32_t mode, access, lock;
  };
  struct Case {
    const char* label;
    Opening first, second;
    int32_t error;
  };
  const Opening reader{kModeInput, kAccessNotGiven, kLockNone};
  const Opening writer{kModeBinary, kAccessWriteOnly, kLockNone};
  const Case cases[] = {
      {"deny both, then a reader", {kModeBinary, kAccessReadWrite, kLockReadWrite}, reader, 70},
      {"deny both, then a writer", {kModeBinary, kAccessReadWrite, kLockReadWrite}, writer, 70},
      {"deny write, then a reader", {kModeBinary, kAccessReadWrite, kLockWrite}, reader, 0},
      {"deny write, then a writer", {kModeBinary, kAccessReadWrite, kLockWrite}, writer, 70},
      {"deny read, then a reader", {kModeBinary, kAccessReadWrite, kLockRead}, reader, 70},
      {"deny read, then a writer", {kModeBinary, kAccessReadWrite, kLockRead}, writer, 0},
      {"a reader, then deny read", reader, {kModeBinary, kAccessReadWrite, kLockRead}, 70},
      {"a reader, then deny write", reader, {kModeBinary, kAccessReadWrite, kLockWrite}, 0},
      {"a writer, then deny write", writer, {kModeBinary, kAccessReadOnly, kLockWrite}, 70},
      {"a writer, then deny read", writer, {kModeBinary, kAccessReadOnly, kLockRead}, 0},
      {"lock code 1 denies nothing",
       {kModeBinary, kAccessReadWrite, 1},
       {kModeBinary, kAccessReadWrite, kLockNone},
       0},
      {"write-only denial, then a reader", {kModeOutput, kAccessWriteOnly, kLockRead}, reader, 70},
      {"write-only denial, then a writer", {kModeOutput, kAccessWriteOnly, kLockWrite}, writer, 70},
      {"two write-only openings", writer, writer, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_EQ(open_shared(1, c.first.mode, c.first.access, c.first.lock), 0);
    EXPECT_EQ(open_shared(2, c.second.mode, c.second.access, c.second.lock), c.error);
    EXPECT_EQ(files.lookup_number(2), c.error == 0 ? 1 : 0);
    files.file_close(0, false);
    // With the first opening gone nothing is in the way.
    EXPECT_EQ(open_shared(2, c.second.mode, c.second.access, c.second.lock), 0);
    files.file_close(0, false);
  }
}

TEST_F(Sharing, RefusedOutputLeavesTheFileUncut) {
  ASSERT_EQ(open_shared(1, kModeBinary, kAccessNotGiven, kLockReadWrite), 0);
  EXPECT_EQ(open_shared(2, kModeOutput, kAccessNotGiven, kLockNone), 70);
  EXPECT_EQ(read_file(path("shared.dat")), "shared");
}

TEST_F(Sharing, BinaryFallsBackToReadingWhenWritingIsDenied) {
  ASSERT_EQ(open_shared(1, kModeInput, kAccessNotGiven, kLockWrite), 0);
  ASSERT_EQ(open_shared(2, kModeBinary, kAccessNotGiven, kLockNone), 0);
  EXPECT_TRUE(slot_of(2).readable);
  EXPECT_FALSE(slot_of(2).writable);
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
  static constexpr const char* kSpellings[] = {"model.stl", "./model.stl", "MODEL.STL", "hard.stl",
                                               "soft.stl"};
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
