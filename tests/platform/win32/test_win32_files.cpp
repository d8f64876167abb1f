// The Windows file layer against real files: share modes between openings
// and between processes, each error class from a real failure, transfers
// past 4 GiB, the cut by a second open, and what a device is not.
// Run under wine by tools/test_windows; wine's differences are noted where
// they show.

#include "platform/win32/windows_api.h"
#include <winioctl.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win32/win32_file.h"
#include "platform/win32/win32_text.h"
#include "runtime/files/os_file.h"
#include "runtime/files/raw_codes.h"

namespace stl2wrl {
namespace {

// The child process that holds a file: `--hold NAME EVENTS`.
constexpr std::string_view kHoldFlag = "--hold";
// Long enough for a busy machine; only a hang runs into it.
constexpr DWORD kWaitMs = 60'000;

std::string read_whole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_whole(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Named events that the holder and the test share: "<prefix>held" once the
// holder has its file open, "<prefix>release" when it may let go.
struct HoldEvents {
  explicit HoldEvents(const std::string& prefix)
      : held(::CreateEventA(nullptr, TRUE, FALSE, (prefix + "held").c_str())),
        release(::CreateEventA(nullptr, TRUE, FALSE, (prefix + "release").c_str())) {}
  ~HoldEvents() {
    if (held) ::CloseHandle(held);
    if (release) ::CloseHandle(release);
  }
  HoldEvents(const HoldEvents&) = delete;
  HoldEvents& operator=(const HoldEvents&) = delete;

  HANDLE held;
  HANDLE release;
};

// The holder: opens `name` through the layer, denying reading and writing
// to every other opening, and keeps it open until released.
int hold_file(const std::string& name, const std::string& events_prefix) {
  HoldEvents events(events_prefix);
  Win32FileSystem files;
  const OpenResult opened =
      files.open(name, {.read = true, .write = true, .deny_read = true, .deny_write = true});
  if (opened.code != raw::kOk) return 1;
  ::SetEvent(events.held);
  return ::WaitForSingleObject(events.release, kWaitMs) == WAIT_OBJECT_0 ? 0 : 2;
}

// Wine only: an export of its ntdll that Windows does not have.
bool running_under_wine() {
  const HMODULE ntdll = ::GetModuleHandleA("ntdll.dll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

class Win32Files : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device seed;
    folder_ =
        std::filesystem::temp_directory_path() /
        ("stl2wrl-win32-" + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(seed()));
    ASSERT_TRUE(std::filesystem::create_directory(folder_));
  }
  void TearDown() override {
    std::error_code error;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder_, error)) {
      ::SetFileAttributesA(entry.path().string().c_str(), FILE_ATTRIBUTE_NORMAL);
    }
    std::filesystem::remove_all(folder_, error);
  }

  std::string path(const std::string& name) const { return (folder_ / name).string(); }

  OpenResult open(const std::string& name, const OpenRequest& request) {
    return files.open(path(name), request);
  }

  Win32FileSystem files;

 private:
  std::filesystem::path folder_;
};

constexpr OpenRequest kReader{.read = true};
constexpr OpenRequest kWriter{.write = true};
constexpr OpenRequest kCreatingWriter{.write = true, .create = true};
// An output opening: created when missing, cut when not empty.
constexpr OpenRequest kOutput{.write = true, .create = true, .truncate_nonempty = true};

TEST_F(Win32Files, ShareModesFollowTheDenials) {
  write_whole(path("shared.dat"), "shared");
  struct Case {
    const char* label;
    OpenRequest first, second;
    int32_t code;
  };
  const Case cases[] = {
      {"deny both, then a reader",
       {.read = true, .write = true, .deny_read = true, .deny_write = true},
       kReader,
       raw::kDenied},
      {"deny write, then a reader", {.read = true, .deny_write = true}, kReader, raw::kOk},
      {"deny write, then a writer", {.read = true, .deny_write = true}, kWriter, raw::kDenied},
      {"deny read, then a writer", {.write = true, .deny_read = true}, kWriter, raw::kOk},
      {"a writer, then deny write", kWriter, {.read = true, .deny_write = true}, raw::kDenied},
      {"a reader, then deny write", kReader, {.write = true, .deny_write = true}, raw::kOk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const OpenResult first = open("shared.dat", c.first);
    ASSERT_EQ(first.code, raw::kOk);
    const OpenResult second = open("shared.dat", c.second);
    EXPECT_EQ(second.code, c.code);
    EXPECT_EQ(second.file != nullptr, c.code == raw::kOk);
  }
  EXPECT_EQ(read_whole(path("shared.dat")), "shared");
}

// The same share mode holds off another process, and only while it is open.
TEST_F(Win32Files, ADenialHeldByAnotherProcess) {
  write_whole(path("held.dat"), "held");
  const std::string prefix = "stl2wrl-test-" + std::to_string(::GetCurrentProcessId()) + "-";
  HoldEvents events(prefix);
  ASSERT_TRUE(events.held && events.release);

  char program[MAX_PATH];
  ASSERT_GT(::GetModuleFileNameA(nullptr, program, MAX_PATH), 0u);
  // Built piece by piece: GCC 12 warns falsely on one long chain of +.
  std::string command;
  for (const std::string& part :
       {std::string(program), std::string(kHoldFlag), path("held.dat"), prefix}) {
    command += "\"" + part + "\" ";
  }
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child{};
  ASSERT_TRUE(::CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               nullptr, &startup, &child));
  const std::unique_ptr<void, decltype(&::CloseHandle)> process(child.hProcess, ::CloseHandle);
  ::CloseHandle(child.hThread);

  ASSERT_EQ(::WaitForSingleObject(events.held, kWaitMs), WAIT_OBJECT_0);
  EXPECT_EQ(open("held.dat", kReader).code, raw::kDenied);
  EXPECT_EQ(open("held.dat", kOutput).code, raw::kDenied);
  ::SetEvent(events.release);
  ASSERT_EQ(::WaitForSingleObject(process.get(), kWaitMs), WAIT_OBJECT_0);
  DWORD status = 1;
  ASSERT_TRUE(::GetExitCodeProcess(process.get(), &status));
  EXPECT_EQ(status, 0u);

  EXPECT_EQ(open("held.dat", kReader).code, raw::kOk);
  EXPECT_EQ(read_whole(path("held.dat")), "held");  // the refused output cut nothing
}

// Each class of open failure, made by the failure itself.
TEST_F(Win32Files, OpenFailuresAreClassified) {
  write_whole(path("plain.txt"), "plain");
  ASSERT_TRUE(std::filesystem::create_directory(path("folder")));
  write_whole(path("busy.txt"), "busy");
  const OpenResult holder =
      open("busy.txt", {.read = true, .write = true, .deny_read = true, .deny_write = true});
  ASSERT_EQ(holder.code, raw::kOk);

  struct Case {
    const char* label;
    std::string name;
    OpenRequest request;
    int32_t code;
  };
  const Case cases[] = {
      {"a missing file (ERROR_FILE_NOT_FOUND)", path("missing.txt"), kReader, raw::kNotFound},
      {"a missing folder (ERROR_PATH_NOT_FOUND)", path("nowhere\\a.txt"), kCreatingWriter,
       raw::kPathNotFound},
      {"a file used as a folder", path("plain.txt\\a.txt"), kReader, raw::kPathNotFound},
      {"the empty name", "", kReader, raw::kPathNotFound},
      {"a folder as a file (ERROR_ACCESS_DENIED)", path("folder"), kReader, raw::kDenied},
      {"a file another opening denies (ERROR_SHARING_VIOLATION)", path("busy.txt"), kReader,
       raw::kDenied},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const OpenResult opened = files.open(c.name, c.request);
    EXPECT_EQ(opened.code, c.code);
    EXPECT_EQ(opened.file, nullptr);
  }
  EXPECT_FALSE(std::filesystem::exists(path("nowhere")));
}

// A read-only file refuses writing (ERROR_ACCESS_DENIED) and still opens
// for reading.
TEST_F(Win32Files, AReadOnlyFileRefusesWriting) {
  write_whole(path("read-only.txt"), "keep");
  ASSERT_TRUE(::SetFileAttributesA(path("read-only.txt").c_str(), FILE_ATTRIBUTE_READONLY));
  // Wine turns the attribute into Unix permission bits, which root passes.
  const HANDLE direct = ::CreateFileA(path("read-only.txt").c_str(), GENERIC_WRITE, 0, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (direct != INVALID_HANDLE_VALUE) {
    ::CloseHandle(direct);
    GTEST_SKIP() << "this system lets a read-only file be written (wine run by root)";
  }
  for (const OpenRequest& request : {kWriter, kOutput}) {
    const OpenResult opened = open("read-only.txt", request);
    EXPECT_EQ(opened.code, raw::kDenied);
    EXPECT_EQ(opened.file, nullptr);
  }
  EXPECT_EQ(read_whole(path("read-only.txt")), "keep");
  EXPECT_EQ(open("read-only.txt", kReader).code, raw::kOk);
}

// Another handle's byte-range lock refuses a transfer over it with
// ERROR_LOCK_VIOLATION, which is a denial; bytes outside it still move.
TEST_F(Win32Files, ALockedRangeDeniesTheTransfer) {
  if (running_under_wine()) {
    // Wine 8 keeps byte-range locks for LockFile's callers only: ReadFile and
    // WriteFile of other handles pass over them.
    GTEST_SKIP() << "wine does not hold transfers to another handle's locks";
  }
  write_whole(path("locked.dat"), "0123456789");
  const OpenResult opened = open("locked.dat", {.read = true, .write = true});
  ASSERT_EQ(opened.code, raw::kOk);
  const HANDLE locker = ::CreateFileA(path("locked.dat").c_str(), GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(locker, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(::LockFile(locker, 4, 0, 2, 0));  // bytes 4 and 5

  char bytes[4] = {};
  const TransferResult read = opened.file->read_at(3, bytes, 2);
  EXPECT_EQ(read.code, raw::kDenied);
  EXPECT_EQ(read.count, 0u);
  EXPECT_EQ(opened.file->write_at(5, "xx", 2).code, raw::kDenied);
  const TransferResult outside = opened.file->read_at(0, bytes, 4);
  EXPECT_EQ(outside.code, raw::kOk);
  EXPECT_EQ(std::string(bytes, 4), "0123");

  ::UnlockFile(locker, 4, 0, 2, 0);
  ::CloseHandle(locker);
}

// Offsets travel as 64 bits: a write and a read just past 4 GiB land there,
// not 4 GiB lower. The file is sparse, so no disk is used for the gap.
TEST_F(Win32Files, TransfersPastFourGibibytes) {
  constexpr int64_t kFourGiB = int64_t{1} << 32;
  constexpr int64_t kOffset = kFourGiB + 13;
  const OpenResult opened = open("big.bin", {.read = true, .write = true, .create = true});
  ASSERT_EQ(opened.code, raw::kOk);
  {
    // A second handle marks the file sparse. Wine keeps its files on the
    // Linux file system, which leaves the gap as a hole by itself, so under
    // wine the test goes on whatever the control code answers.
    const HANDLE marker = ::CreateFileA(path("big.bin").c_str(), GENERIC_READ | GENERIC_WRITE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(marker, INVALID_HANDLE_VALUE);
    DWORD returned = 0;
    const bool sparse =
        ::DeviceIoControl(marker, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &returned, nullptr);
    ::CloseHandle(marker);
    if (!sparse && !running_under_wine()) {
      GTEST_SKIP() << "this file system makes no sparse files; 4 GiB of disk would be written";
    }
  }
  EXPECT_EQ(opened.file->write_at(kOffset, "high", 4).code, raw::kOk);
  EXPECT_EQ(opened.file->write_at(13, "low!", 4).code, raw::kOk);
  EXPECT_EQ(opened.file->size(), kOffset + 4);

  char bytes[6] = {};
  TransferResult read = opened.file->read_at(kOffset - 1, bytes, 6);
  EXPECT_EQ(read.code, raw::kOk);
  EXPECT_EQ(read.count, 5u);  // the end of the file came after 5
  EXPECT_EQ(std::string(bytes, 5), std::string("\0high", 5));
  read = opened.file->read_at(13, bytes, 4);
  EXPECT_EQ(std::string(bytes, 4), "low!");
  read = opened.file->read_at(kOffset + 100, bytes, 4);
  EXPECT_EQ(read.code, raw::kOk);
  EXPECT_EQ(read.count, 0u);

  // Another handle finds the bytes where they were put.
  const HANDLE other =
      ::CreateFileA(path("big.bin").c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  LARGE_INTEGER at;
  at.QuadPart = kOffset;
  ASSERT_TRUE(::SetFilePointerEx(other, at, nullptr, FILE_BEGIN));
  char seen[4] = {};
  DWORD moved = 0;
  ASSERT_TRUE(::ReadFile(other, seen, 4, &moved, nullptr));
  ::CloseHandle(other);
  EXPECT_EQ(std::string(seen, moved), "high");
}

// An output opening cuts a file that is not empty with a second open, and
// creates a missing one. (An empty one is left alone: FileOpen's tests.)
TEST_F(Win32Files, OutputCutsByASecondOpen) {
  write_whole(path("full.txt"), "old contents");
  OpenResult opened = open("full.txt", kOutput);
  ASSERT_EQ(opened.code, raw::kOk);
  EXPECT_EQ(opened.file->size(), 0);
  EXPECT_EQ(opened.file->write_at(0, "new", 3).code, raw::kOk);
  opened.file.reset();
  EXPECT_EQ(read_whole(path("full.txt")), "new");

  opened = open("made.txt", kOutput);
  ASSERT_EQ(opened.code, raw::kOk);
  EXPECT_TRUE(std::filesystem::exists(path("made.txt")));
}

// The files an opener holds, by identity, as the file table would answer.
class HeldSet final : public HeldFiles {
 public:
  bool holds(const FileIdentity& file) const override { return held && file == *held; }
  std::optional<FileIdentity> held;
};

// One file under several names has one identity, and an output opening
// that reaches a held file by any of them is refused before it cuts.
TEST_F(Win32Files, IdentityFindsAHeldFileUnderEveryName) {
  write_whole(path("model.stl"), "mesh bytes");
  write_whole(path("other.stl"), "other");
  ASSERT_TRUE(std::filesystem::create_directory(path("sub")));
  ASSERT_TRUE(::CreateHardLinkA(path("hard.stl").c_str(), path("model.stl").c_str(), nullptr));
  const OpenResult holder = open("model.stl", kReader);
  ASSERT_EQ(holder.code, raw::kOk);
  ASSERT_TRUE(holder.file->identity().has_value());
  HeldSet held;
  held.held = holder.file->identity();

  const OpenResult other = open("other.stl", kReader);
  ASSERT_EQ(other.code, raw::kOk);
  EXPECT_NE(other.file->identity(), holder.file->identity());

  for (const char* spelling : {"model.stl", "MODEL.STL", "sub/../model.stl", "hard.stl"}) {
    SCOPED_TRACE(spelling);
    const OpenResult again = open(spelling, kReader);
    ASSERT_EQ(again.code, raw::kOk);
    EXPECT_EQ(again.file->identity(), holder.file->identity());
    OpenRequest output = kOutput;
    output.held = &held;
    EXPECT_EQ(open(spelling, output).code, raw::kAlreadyOpen);
    EXPECT_EQ(read_whole(path("model.stl")), "mesh bytes");
  }
  OpenRequest output = kOutput;
  output.held = &held;
  EXPECT_EQ(open("other.stl", output).code, raw::kOk);
  EXPECT_EQ(read_whole(path("other.stl")), "");
}

// Which file a name reaches, without opening it for anything: names of one
// file share its identity, whatever their case or separators, and each
// kind is told.
TEST_F(Win32Files, ReachTellsNamesOfOneFileFromOthers) {
  write_whole(path("model.stl"), "one");
  write_whole(path("other.stl"), "one");  // the same bytes, another file
  ASSERT_TRUE(std::filesystem::create_directory(path("sub")));
  ASSERT_TRUE(::CreateHardLinkA(path("linked.stl").c_str(), path("model.stl").c_str(), nullptr));
  const NameTarget model = files.reach(path("model.stl"), NameUse::open);
  ASSERT_EQ(model.kind, FileKind::regular);
  ASSERT_TRUE(model.identity.has_value());
  for (const std::string& name :
       {path("linked.stl"), path(R"(sub\..\model.stl)"), path("sub/../MODEL.STL")}) {
    const NameTarget target = files.reach(name, NameUse::replace);
    EXPECT_EQ(target.kind, FileKind::regular) << name;
    EXPECT_EQ(target.identity, model.identity) << name;
  }
  EXPECT_NE(files.reach(path("other.stl"), NameUse::open).identity, model.identity);
  // Two spellings of a missing name lead to one place.
  EXPECT_EQ(files.reach(path("sub/NEW.wrl"), NameUse::replace).place,
            files.reach(path(R"(SUB\new.WRL)"), NameUse::replace).place);
  EXPECT_NE(files.reach(path("sub/new.wrl"), NameUse::replace).place,
            files.reach(path("sub/new2.wrl"), NameUse::replace).place);

  const struct {
    std::string name;
    FileKind kind;
  } cases[] = {
      {path("sub"), FileKind::folder},
      {path(R"(sub\)"), FileKind::folder},
      {path("missing.stl"), FileKind::missing},
      {path(R"(missing\model.stl)"), FileKind::missing},
      {"NUL", FileKind::other},
  };
  for (const auto& c : cases) EXPECT_EQ(files.reach(c.name, NameUse::open).kind, c.kind) << c.name;
}

// A device has no positions, no identity and nothing to cut: "NUL" opens
// for output under any hold and swallows what is written.
TEST_F(Win32Files, TheNullDeviceIsNotAFile) {
  HeldSet held;
  OpenRequest output = kOutput;
  output.held = &held;
  const OpenResult device = files.open("NUL", output);
  ASSERT_EQ(device.code, raw::kOk);
  EXPECT_FALSE(device.file->can_seek());
  EXPECT_FALSE(device.file->identity().has_value());
  EXPECT_EQ(device.file->write_at(0, "gone", 4).code, raw::kOk);

  write_whole(path("plain.txt"), "x");
  const OpenResult plain = open("plain.txt", kReader);
  ASSERT_EQ(plain.code, raw::kOk);
  EXPECT_TRUE(plain.file->can_seek());
}

// A path of more than 300 characters, past the 260 of plain names, and a
// name in letters outside the ANSI code page: each is made, written and read
// back through the layer.
TEST_F(Win32Files, LongNamesAndNamesOutsideTheCodePageReachTheirFiles) {
  const std::string folder = path("");  // ends with its separator
  std::vector<std::string> folders;
  std::string deep = folder;
  for (const char letter : {'d', 'e', 'f'}) {
    deep += std::string(100, letter) + "\\";
    folders.push_back(deep);
    ASSERT_TRUE(::CreateDirectoryW(win32::wide_file_name(deep).c_str(), nullptr)) << deep.size();
  }
  const std::string names[] = {deep + "in.stl", folder + "модели.stl"};
  for (const std::string& name : names) {
    SCOPED_TRACE(name.size());
    const OpenResult written = files.open(name, kCreatingWriter);
    ASSERT_EQ(written.code, raw::kOk);
    EXPECT_EQ(written.file->write_at(0, "abc", 3).count, 3u);
    const OpenResult read = files.open(name, kReader);
    ASSERT_EQ(read.code, raw::kOk);
    char bytes[3] = {};
    EXPECT_EQ(read.file->read_at(0, bytes, 3).count, 3u);
    EXPECT_EQ(std::string(bytes, 3), "abc");
  }
  EXPECT_TRUE(::DeleteFileW(win32::wide_file_name(names[0]).c_str()));
  EXPECT_TRUE(::DeleteFileW(win32::wide_text(names[1]).c_str()));
  for (auto at = folders.rbegin(); at != folders.rend(); ++at)
    EXPECT_TRUE(::RemoveDirectoryW(win32::wide_file_name(*at).c_str()));
}

// How a name reaches the wide functions: as written while its whole path is
// short, absolute in the "\\?\" form once it reaches 260 characters.
TEST(WideFileName, ShortNamesAsWrittenLongOnesInTheLongForm) {
  const std::string long_part(300, 'x');
  const std::wstring wide_long(300, L'x');
  struct Case {
    const char* label;
    std::string name;
    std::wstring wide;
  };
  const Case cases[] = {
      {"slashes", "a/b.stl", L"a\\b.stl"},
      {"UTF-8", "модели/деталь.stl", L"модели\\деталь.stl"},
      {"a device", "NUL", L"NUL"},
      {"a device's own form", "\\\\.\\NUL", L"\\\\.\\NUL"},
      {"long, absolute", "C:/" + long_part, L"\\\\?\\C:\\" + wide_long},
      {"long, with a step back", "C:/a/../" + long_part, L"\\\\?\\C:\\" + wide_long},
      {"long, on a server", "//server/share/" + long_part,
       L"\\\\?\\UNC\\server\\share\\" + wide_long},
      {"the long form already", "\\\\?\\C:\\" + long_part, L"\\\\?\\C:\\" + wide_long},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(win32::wide_file_name(c.name) == c.wide) << c.label;
  }
  // Bytes that are not UTF-8 (a name typed in the window) are read in the
  // ANSI code page, as the "A" functions read them.
  const std::string typed = "caf\xe9";
  wchar_t ansi[8] = {};
  ASSERT_EQ(::MultiByteToWideChar(CP_ACP, 0, typed.data(), 4, ansi, 8), 4);
  EXPECT_TRUE(win32::wide_text(typed) == std::wstring(ansi, 4));
  EXPECT_EQ(win32::utf8_text(L"модели"), "модели");
}

}  // namespace
}  // namespace stl2wrl

// The test program doubles as the holder of ADenialHeldByAnotherProcess.
int main(int argc, char** argv) {
  if (argc == 4 && argv[1] == stl2wrl::kHoldFlag) return stl2wrl::hold_file(argv[2], argv[3]);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
