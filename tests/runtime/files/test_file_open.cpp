// Opening and closing numbered files on real files: modes, access and lock
// codes, creation rules, the failure numbers, the table's numbers and slots,
// sharing between openings, and the rules for names (separators, NUL,
// serial ports). On every system; test_file_open_posix.cpp has the rest.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "runtime/values/allocation.h"
#include "tests/runtime/files/file_test_support.h"

namespace stl2wrl {
namespace {

using testing_files::exists;
using testing_files::FileTableTest;
using testing_files::Name;
using testing_files::Sharing;
using testing_files::read_file;
using testing_files::write_file;

// Drives the files layer on real files: the fixture's helpers pass name, mode, access, lock and
// number to the open call and return the error the sink recorded, and the tests then check the
// number map, the slot and the disk. Taking the error ends the statement; while one is pending,
// open and close do nothing, so it has to be taken before the next step. The case loops reuse a
// number from row to row and so close it at the end of each round. The sharing tests start from a
// small file written before each of them.
class FileOpen : public FileTableTest {};

// One way of opening a name that does not exist. The readable and writable columns are compared
// only when the open succeeds, so in rows with an error they are mere fillers.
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
  // Two things rule out creation here: input mode, even with read-write access, and read-only
  // access in binary or random mode. A given access also replaces the mode's own: output is
  // write-only by default but readable as well with read-write.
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
    // A new name per row, because a file left by an earlier row would no longer be missing and a
    // 53 could not occur.
    const std::string name = "new" + std::to_string(index++) + ".dat";
    ASSERT_EQ(open(name, c.mode, 1, c.access), c.error);
    EXPECT_EQ(exists(path(name)), c.created);
    EXPECT_EQ(files.lookup_number(1), c.error == 0 ? 1 : 0);
    if (c.error == 0) {
      // The slot is looked at only after a successful open, since the helper aborts the whole run
      // when the table has no slot to give.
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
  // A given access code wins over the mode, even against its sense: input with write-only yields a
  // slot that can be written but not read, and output with read-only the reverse. Lock codes 1 and
  // 9 both leave the two denials off.
  const Case cases[] = {
      {kModeInput, kAccessNotGiven, kLockNone, true, false, false, false},
      {kModeInput, kAccessWriteOnly, 1, false, true, false, false},
      {kModeOutput, kAccessReadOnly, kLockReadWrite, true, false, true, true},
      {kModeAppend, kAccessReadWrite, kLockRead, true, true, true, false},
      {kModeBinary, kAccessReadOnly, kLockWrite, true, false, false, true},
      {kModeRandom, kAccessNotGiven, 9, true, true, false,
       false},  // unknown lock codes deny nothing
  };
  // The file has to exist beforehand, as the first rows use input mode, which does not create.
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
    // Append is not kept as a mode of its own: once the start position is set, the slot is an
    // output slot.
    EXPECT_EQ(slot.mode, c.mode == kModeAppend ? kModeOutput : c.mode);
    files.file_close(3, true);
  }
}

TEST_F(FileOpen, OutputCutsOnlyAFileThatIsNotEmpty) {
  write_file(path("full.txt"), "old contents");
  write_file(path("empty.txt"), "");
  // An empty file must not even be cut: its modification time stays.
  const auto long_ago =
      std::filesystem::last_write_time(path("empty.txt")) - std::chrono::hours(24 * 365 * 20);
  // Twenty years back, so that a cut stamping the present time cannot match by chance. The value
  // is derived from the file's own stamp, which keeps both on the same clock.
  std::filesystem::last_write_time(path("empty.txt"), long_ago);

  ASSERT_EQ(open("full.txt", kModeOutput, 1), 0);
  ASSERT_EQ(open("empty.txt", kModeOutput, 2), 0);
  EXPECT_EQ(read_file(path("full.txt")), "");
  EXPECT_EQ(std::filesystem::last_write_time(path("empty.txt")), long_ago);
}

TEST_F(FileOpen, AppendStartsAtTheEndAndRandomGetsAZeroedRecordBuffer) {
  write_file(path("log.txt"), "12345");
  ASSERT_EQ(open("log.txt", kModeAppend, 1), 0);
  // Slot positions are offsets from 0, so five existing bytes put the next write at 5.
  EXPECT_EQ(slot_of(1).position, 5);
  EXPECT_EQ(read_file(path("log.txt")), "12345");

  ASSERT_EQ(open_random("records.dat", 2, 300), 0);
  const FileSlot& random = slot_of(2);
  EXPECT_EQ(random.record_length, 300);
  ASSERT_TRUE(random.record_buffer);
  // The explicit count makes the comparison cover all 300 bytes; building the string from the
  // pointer alone would stop at the first zero byte.
  EXPECT_EQ(std::string(random.record_buffer.get(), 300), std::string(300, '\0'));

  // The helper says a length was given, yet -1 still selects the default of 128. Any other value
  // below 1 is not so lucky: 0 and -2 raise 5 in the argument test.
  ASSERT_EQ(open_random("default.dat", 3, -1), 0);  // -1 counts as not given
  EXPECT_EQ(slot_of(3).record_length, 128);
  ASSERT_EQ(open("plain.dat", kModeRandom, 4), 0);
  EXPECT_EQ(slot_of(4).record_length, 128);
}

TEST_F(FileOpen, InputProbesForTheEndOfFileMark) {
  // Six bytes: the mark and five letters. The literal is split because the "a" of "after" is a hex
  // digit and would otherwise be read as part of the escape.
  write_file(path("marked.txt"), std::string("\x1a"
                                             "after",
                                             6));
  // Here the mark comes last, at offset 4. The probe at opening looks at the start of the file
  // only, so this one must not set the flag.
  write_file(path("plain.txt"), "text\x1a");
  write_file(path("empty.txt"), "");
  ASSERT_EQ(open("marked.txt", kModeInput, 1), 0);
  ASSERT_EQ(open("plain.txt", kModeInput, 2), 0);
  ASSERT_EQ(open("empty.txt", kModeInput, 3), 0);
  EXPECT_TRUE(slot_of(1).at_end);
  EXPECT_EQ(slot_of(1).position, 0);  // the probe's byte is read again later
  EXPECT_FALSE(slot_of(2).at_end);
  EXPECT_EQ(slot_of(2).position, 0);
  // Emptiness alone does not set the flag at opening; with no first byte there is no mark to find.
  EXPECT_FALSE(slot_of(3).at_end);
}

TEST_F(FileOpen, ArgumentFailures) {
  write_file(path("there.txt"), "x");
  struct Case {
    const char* label;
    int32_t number;
    int32_t mode;
    // The length is checked in binary mode as well, as the row with -2 shows, but only when it is
    // given: 0 raises 5 if given and passes if not.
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
    // The lookup answers 1 for an open number, 0 for a closed one and -2 for a number below 1. The
    // number just past the table's bound cannot be opened, yet still looks up as 0.
    EXPECT_EQ(files.lookup_number(c.number), c.error == 0 ? 1 : c.number < 1 ? -2 : 0);
    // Number 1 is open after the third row, and the last row needs it free to reach its own error.
    files.file_close(c.number, true);
  }
}

TEST_F(FileOpen, SecondOpenOfANumberIsRefusedAndLeavesTheFirst) {
  write_file(path("a.txt"), "a");
  ASSERT_EQ(open("a.txt", kModeInput, 12), 0);
  const uint64_t serial = slot_of(12).serial;
  // The number is checked before the system is asked for anything: an output open that got further
  // would have created b.txt. The unchanged serial shows that the first opening was not replaced.
  EXPECT_EQ(open("b.txt", kModeOutput, 12), 55);
  EXPECT_FALSE(exists(path("b.txt")));
  EXPECT_EQ(slot_of(12).serial, serial);
}

TEST_F(FileOpen, NameFailures) {
  write_file(path("file.txt"), "x");
  ASSERT_TRUE(std::filesystem::create_directory(path("folder")));
  struct Case {
    const char* label;
    std::string name;
    int32_t mode;
    int32_t error;
  };
  // A missing folder gives 76 in each of these modes, a missing file in an existing folder 53, and
  // a folder used as a file 70. The empty name counts as a path failure even in binary mode, which
  // otherwise creates.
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
    // Called directly, because the helper puts the folder in front and would turn the empty name
    // into the folder's own path.
    files.file_open(Name(c.name).rt(), c.mode, 0, 0, 4, 0, false);
    EXPECT_EQ(errors.take(), c.error);
    EXPECT_EQ(files.lookup_number(4), 0);
  }
  EXPECT_FALSE(exists(path("nowhere")));
}

TEST_F(FileOpen, CloseIsSilentForNumbersThatAreNotOpen) {
  write_file(path("a.txt"), "a");
  ASSERT_EQ(open("a.txt", kModeInput, 12), 0);
  // The first 12 is a real close and the second a repeat; then come zero, a negative number, one
  // far past any opened here, and one that was never opened.
  for (int32_t number : {12, 12, 0, -5, 5000, 13}) {
    files.file_close(number, true);
    // The running count is compared rather than the pending number, so an error from any earlier
    // round would still show.
    EXPECT_EQ(errors.raised, 0) << number;
  }
  EXPECT_EQ(files.lookup_number(12), 0);
}

TEST_F(FileOpen, CloseAllClosesEveryNumberButNothingWhileAnErrorIsPending) {
  write_file(path("a.txt"), "a");
  for (int32_t number : {1, 7, 300}) ASSERT_EQ(open("a.txt", kModeInput, number), 0);

  // With 9 pending, both calls below must do nothing. The sink keeps the first number only, so a
  // further error would not show in what is taken; that is why the open number and the absent file
  // are checked too.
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
  // Slot index and serial are noted now, because closing 12 unbinds the number and the slot can
  // then be found by its index only.
  const int32_t slot12 = table.slot_of(12);
  const uint64_t serial12 = slot_of(12).serial;
  EXPECT_NE(slot12, table.slot_of(13));
  EXPECT_NE(serial12, slot_of(13).serial);

  files.file_close(12, true);
  EXPECT_FALSE(table.slot(slot12)->open);
  ASSERT_EQ(open("a.txt", kModeBinary, 20), 0);
  // A slot index is not tied to a file number: 20 lands in the slot that 12 gave up. Only the
  // larger serial tells the new opening from the old one in that place.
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
  // Asking about a number is enough to extend the map: after this lookup its highest number is 40,
  // though nothing has been opened.
  EXPECT_EQ(files.lookup_number(40), 0);
  EXPECT_EQ(table.highest_number(), 40);

  ASSERT_EQ(open("a.txt", kModeInput, 5000), 0);
  EXPECT_EQ(table.highest_number(), 5000);
  EXPECT_EQ(files.lookup_number(5000), 1);
  // The search starts from the bottom, so a high open number does not matter. Below, 1 to 3 are
  // taken and the answer is 4; closing 2 makes that gap the answer again.
  EXPECT_EQ(table.lowest_free_number(), 1);
  for (int32_t number = 1; number <= 3; ++number) ASSERT_EQ(open("a.txt", kModeInput, number), 0);
  EXPECT_EQ(table.lowest_free_number(), 4);
  files.file_close(2, true);
  EXPECT_EQ(table.lowest_free_number(), 2);
}

TEST_F(FileOpen, LowestFreeNumberIsPastTheHighestWhenAllAreOpen) {
  write_file(path("a.txt"), "a");
  for (int32_t number = 1; number <= 3; ++number) ASSERT_EQ(open("a.txt", kModeInput, number), 0);
  // Unlike the previous test, no number above 3 has been used here, so the answer lies beyond the
  // highest one in use.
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
      // The failure lasts for this block only; the checks after it run with allocation working
      // again.
      AllocationFailure failure(fail_at);
      error = open_random("a.txt", 9, 64);
    }
    // The open succeeded although the allocation numbered fail_at was set to fail, so every
    // allocation it makes has had its turn.
    if (error == 0) break;
    ASSERT_EQ(error, 7);
    ASSERT_EQ(files.lookup_number(9), 0);
    // Keeps the loop finite: failures are accepted up to the ninth round, so an open must succeed
    // by the tenth.
    ASSERT_LT(fail_at, 10);
  }
  EXPECT_EQ(slot_of(9).record_length, 64);
}

TEST_F(FileOpen, BackslashesSeparateFolders) {
  ASSERT_TRUE(std::filesystem::create_directory(path("models")));
  write_file(path("models/part.stl"), "solid");
  files.file_open(Name(folder.path() + "\\models\\part.stl").rt(), kModeInput, kAccessNotGiven,
                  kLockNone, 1, 0, false);
  ASSERT_EQ(errors.take(), 0);
  char bytes[5];
  ASSERT_EQ(raw.raw_read(table.slot_of(1), 0, bytes, 5), 0);
  EXPECT_EQ(std::string(bytes, 5), "solid");

  // Creation has to translate the separators too. Where a backslash is an ordinary character in
  // names, an untranslated open would make one oddly named file in the wrong folder, which the
  // check with slashes would not find.
  files.file_open(Name(folder.path() + "\\models\\made.txt").rt(), kModeOutput, kAccessNotGiven,
                  kLockNone, 2, 0, false);
  ASSERT_EQ(errors.take(), 0);
  EXPECT_TRUE(exists(path("models/made.txt")));
}

TEST_F(FileOpen, NameIsCutAtItsFirstNul) {
  write_file(path("real.txt"), "r");
  // The count of 5 takes in the leading NUL and ".bak"; without it the string would end at the NUL
  // and the test would pass an ordinary name.
  files.file_open(Name(path("real.txt") + std::string("\0.bak", 5)).rt(), kModeInput,
                  kAccessNotGiven, kLockNone, 1, 0, false);
  EXPECT_EQ(errors.take(), 0);
  files.file_open(Name(path("made.txt") + std::string("\0junk", 5)).rt(), kModeOutput,
                  kAccessNotGiven, kLockNone, 2, 0, false);
  EXPECT_EQ(errors.take(), 0);
  EXPECT_TRUE(exists(path("made.txt")));
}

TEST_F(FileOpen, SerialPortNames) {
  // Port names are matched without regard to case, and numbers run to 255: 255 answers 68 and 256
  // answers 64. A bad setting is 64 as well, found before availability is considered. Zero, a
  // letter or a leading zero makes the name an ordinary file name.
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
      // "COM1" and "COM1.TXT" are plain names here too, but Windows itself
      // gives them to its serial device: test_file_open_posix.cpp has them.
      {"COM0:", 53},
      {"COMX:", 53},
      {"COM01:", 53},
  };
  // Plain names are relative: resolve them in the temporary folder.
  const std::filesystem::path home = std::filesystem::current_path();
  // The current folder belongs to the whole process, so it is put back at the end. The loop uses
  // EXPECT for that reason: a failing ASSERT would return early and leave later tests in a folder
  // that is about to be removed.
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
  // A raw open returns either a slot index, 0 or more, or one of these failure classes. The two
  // port names below mirror the 68 and 64 of the numbered opens.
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
  // A closed index is remembered as closed: a second close and a size request both report it, as
  // does an index that was never handed out.
  EXPECT_EQ(raw.raw_close(index), raw::kNotOpen);
  EXPECT_EQ(raw.raw_size(index), raw::kNotOpen);
  EXPECT_EQ(raw.raw_close(999), raw::kNotOpen);
}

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
  // The check works both ways: the second opening's access against the first one's denial, and its
  // denial against the access the first already has. So a reader blocks a later deny read but not
  // a later deny write. A denial also counts when its owner lacks that access itself, as the
  // write-only rows show.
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
    // Closes both numbers, or just the first if the second was refused, so the same second opening
    // can be tried alone.
    files.file_close(0, false);
    // With the first opening gone nothing is in the way.
    EXPECT_EQ(open_shared(2, c.second.mode, c.second.access, c.second.lock), 0);
    files.file_close(0, false);
  }
}

TEST_F(Sharing, RefusedOutputLeavesTheFileUncut) {
  ASSERT_EQ(open_shared(1, kModeBinary, kAccessNotGiven, kLockReadWrite), 0);
  // The refusal has to come before the cut: output mode empties a file that has contents, and here
  // another opening still holds it.
  EXPECT_EQ(open_shared(2, kModeOutput, kAccessNotGiven, kLockNone), 70);
  files.file_close(0, false);  // the denial holds off this test's own look too
  EXPECT_EQ(read_file(path("shared.dat")), "shared");
}

TEST_F(Sharing, BinaryFallsBackToReadingWhenWritingIsDenied) {
  ASSERT_EQ(open_shared(1, kModeInput, kAccessNotGiven, kLockWrite), 0);
  // The try for reading and writing meets the write denial, and the next one, for reading only,
  // fits beside the first opening. The open thus succeeds without an error, and only the slot
  // tells that writing is not possible.
  ASSERT_EQ(open_shared(2, kModeBinary, kAccessNotGiven, kLockNone), 0);
  EXPECT_TRUE(slot_of(2).readable);
  EXPECT_FALSE(slot_of(2).writable);
}

}  // namespace
}  // namespace stl2wrl
