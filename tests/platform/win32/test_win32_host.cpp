// The hosts' system services on Windows against the real system: children
// started again from this test program (its `--child` modes), their
// arguments, statuses, standard errors, limit and stop; the job that ends
// them with their parent; the program's folder.
// Run under wine by tools/test_windows; wine's differences are noted where
// they show.

#include "platform/win32/windows_api.h"
#include <shellapi.h>

#include <fcntl.h>
#include <io.h>

#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "hosts/host_os.h"
#include "platform/win32/win32_file.h"
#include "platform/win32/win32_names.h"

namespace stl2wrl {
namespace {

// The first argument that makes this program a child of a test.
constexpr std::string_view kChildFlag = "--child";
// Long enough for a busy machine; only a hang runs into it.
constexpr DWORD kWaitMs = 60'000;
// How long a child gets to end with its killed parent: well inside the
// time a holding child holds, so that its own end cannot pass for it.
constexpr DWORD kOrphanEndMs = kWaitMs / 3;
// What a holding child leaves with when the Break reaches it: a status no
// other way out gives.
constexpr int kHeardBreak = 42;
// A child that found the limit of children running at once broken.
constexpr int kNoSlot = 3;
// How long a child of the limit test keeps its slot, so that others overlap it.
constexpr DWORD kSlotMs = 200;
// A stop as the hosts note one: SIGINT's number.
constexpr int kStop = 2;
constexpr int kNoChild = 71;
constexpr int kKilled = 128 + 9;

// ---- The children ----------------------------------------------------------

// `echo STATUS ARGUMENT...`: each argument on standard error in brackets,
// then leaves with STATUS.
int echo(const std::vector<std::string>& rest) {
  ::_setmode(::_fileno(stderr), _O_BINARY);  // the bytes as written, no "\r\n"
  for (std::size_t i = 1; i < rest.size(); ++i) std::fprintf(stderr, "[%s]\n", rest[i].c_str());
  return std::atoi(rest.at(0).c_str());
}

BOOL WINAPI leave_on_break(DWORD event) {
  if (event != CTRL_BREAK_EVENT) return FALSE;
  std::fflush(stderr);
  ::ExitProcess(kHeardBreak);
}
BOOL WINAPI ignore_break(DWORD event) { return event == CTRL_BREAK_EVENT; }

// `hold PREFIX INDEX DEAF`: owns the mutex PREFIX alive INDEX while it runs,
// sets the event PREFIX started INDEX, then waits; a Break ends it unless
// DEAF is 1.
int hold(const std::vector<std::string>& rest) {
  const std::string& prefix = rest.at(0);
  const std::string& index = rest.at(1);
  ::SetConsoleCtrlHandler(rest.at(2) == "1" ? ignore_break : leave_on_break, TRUE);
  const HANDLE alive = ::CreateMutexA(nullptr, TRUE, (prefix + "alive" + index).c_str());
  const HANDLE started = ::CreateEventA(nullptr, TRUE, FALSE, (prefix + "started" + index).c_str());
  if (alive == nullptr || started == nullptr) return 1;
  ::SetEvent(started);
  ::Sleep(kWaitMs);
  return 0;
}

// `slot SEMAPHORE`: takes one of the semaphore's slots for a while; none free
// means too many children run at once.
int slot(const std::vector<std::string>& rest) {
  const HANDLE slots = ::OpenSemaphoreA(SYNCHRONIZE | SEMAPHORE_MODIFY_STATE, FALSE,
                                        rest.at(0).c_str());
  if (slots == nullptr) return 1;
  if (::WaitForSingleObject(slots, 0) != WAIT_OBJECT_0) return kNoSlot;
  ::Sleep(kSlotMs);
  ::ReleaseSemaphore(slots, 1, nullptr);
  return 0;
}

// `console`: 1 when standard error says it is a terminal, plus 2 when it
// has columns.
int console() {
  return (os::standard_error_is_terminal() ? 1 : 0) + (os::terminal_columns(stderr) != 0 ? 2 : 0);
}

// `parent PREFIX`: runs one holding child of its own and waits for it, so
// that a test can kill this process and see what becomes of that child.
int parent(const std::vector<std::string>& rest) {
  const std::atomic<int> no_stop{0};
  os::run_children(os::own_program(), {{std::string(kChildFlag), "hold", rest.at(0), "0", "0"}},
                   1, [](std::size_t, const os::ChildEnd&) {}, no_stop);
  return 0;
}

int run_child(const std::vector<std::string>& arguments) {
  const std::string& mode = arguments.at(0);
  const std::vector<std::string> rest(arguments.begin() + 1, arguments.end());
  if (mode == "echo") return echo(rest);
  if (mode == "hold") return hold(rest);
  if (mode == "slot") return slot(rest);
  if (mode == "console") return console();
  if (mode == "parent") return parent(rest);
  return 1;
}

// ---- Helpers of the tests --------------------------------------------------

// A name no other test run shares, for named objects and folders.
std::string unique_prefix(const std::string& what) {
  std::random_device seed;
  return "stl2wrl-" + what + "-" + std::to_string(::GetCurrentProcessId()) + "-" +
         std::to_string(seed()) + "-";
}

std::vector<std::string> child(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), std::string(kChildFlag));
  return arguments;
}

// Each child's end by the index of its argument list, and the order ends came in.
struct Ends {
  std::map<std::size_t, os::ChildEnd> by_index;
  std::vector<std::size_t> order;
};

Ends run(const std::vector<std::vector<std::string>>& lists, int parallel,
         const std::atomic<int>& stop, const std::string& program = os::own_program()) {
  Ends ends;
  os::run_children(program, lists, parallel,
                   [&](std::size_t index, const os::ChildEnd& end) {
                     EXPECT_FALSE(ends.by_index.contains(index)) << "twice: " << index;
                     ends.by_index[index] = end;
                     ends.order.push_back(index);
                   },
                   stop);
  return ends;
}

Ends run(const std::vector<std::vector<std::string>>& lists, int parallel) {
  const std::atomic<int> no_stop{0};
  return run(lists, parallel, no_stop);
}

// Wine only: an export of its ntdll that Windows does not have.
bool running_under_wine() {
  const HMODULE ntdll = ::GetModuleHandleA("ntdll.dll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

std::wstring wide(const std::string& text) {
  const int length = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
  std::wstring result(std::size_t(length), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), result.data(), length);
  return result;
}

// Arguments that the quoting must bring across whole.
const std::vector<std::string> kNastyArguments = {
    "plain", "", "two words", "tab\there", R"(C:\a folder\)", R"(say "hi")", R"(a\"b)",
    R"(a\\"b)", R"(\\server\share\x y)", R"(")", R"("")", R"(\)", R"(end\\ )", R"(x\\" y)",
    "%PATH%^&|<>", "--", "-", "caf\xC3\xA9",
};

// ---- Arguments ---------------------------------------------------------------

TEST(Win32Children, CommandLinesSplitBackIntoTheirArguments) {
  const std::string line = win32::command_line(R"(C:\a dir\p.exe)", kNastyArguments);
  int count = 0;
  LPWSTR* split = ::CommandLineToArgvW(wide(line).c_str(), &count);
  ASSERT_NE(split, nullptr);
  ASSERT_EQ(std::size_t(count), kNastyArguments.size() + 1) << line;
  EXPECT_EQ(std::wstring(split[0]), L"C:\\a dir\\p.exe");
  for (std::size_t i = 0; i < kNastyArguments.size(); ++i)
    EXPECT_EQ(std::wstring(split[i + 1]), wide(kNastyArguments[i])) << "[" << kNastyArguments[i] << "]";
  ::LocalFree(split);
}

TEST(Win32Children, ArgumentsArriveWholeInTheChild) {
  std::vector<std::string> list = child({"echo", "0"});
  list.insert(list.end(), kNastyArguments.begin(), kNastyArguments.end());
  const std::string long_one(10'000, 'x');  // more than a pipe takes unread; the line holds 32,767
  list.push_back(long_one + " " + long_one);
  const Ends ends = run({list}, 1);
  ASSERT_EQ(ends.by_index.size(), 1u);
  std::string expected;
  for (std::size_t i = 3; i < list.size(); ++i) expected += "[" + list[i] + "]\n";
  const os::ChildEnd& end = ends.by_index.at(0);
  EXPECT_EQ(end.status, 0);
  EXPECT_EQ(end.standard_error, expected);
}

// ---- Statuses, standard error, the limit ---------------------------------

TEST(Win32Children, EachChildKeepsItsStatusAndStandardError) {
  const std::vector<int> statuses = {0, 3, 200, 0, 255, 1};
  std::vector<std::vector<std::string>> lists;
  for (std::size_t i = 0; i < statuses.size(); ++i)
    lists.push_back(child({"echo", std::to_string(statuses[i]), "child " + std::to_string(i),
                           std::string(1000 * (i + 1), char('a' + i))}));
  const Ends ends = run(lists, 3);
  ASSERT_EQ(ends.by_index.size(), statuses.size());
  for (std::size_t i = 0; i < statuses.size(); ++i) {
    const os::ChildEnd& end = ends.by_index.at(i);
    EXPECT_TRUE(end.started) << i;
    EXPECT_EQ(end.stopped_by, 0) << i;
    EXPECT_EQ(end.status, statuses[i]) << i;
    EXPECT_EQ(end.standard_error,
              "[child " + std::to_string(i) + "]\n[" + lists[i][4] + "]\n") << i;
    EXPECT_GE(end.seconds, 0.0) << i;
  }
}

TEST(Win32Children, NeverMoreRunAtOnceThanAllowed) {
  for (const int parallel : {1, 2, 3}) {
    const std::string name = unique_prefix("slots");
    const HANDLE slots = ::CreateSemaphoreA(nullptr, parallel, parallel, name.c_str());
    ASSERT_NE(slots, nullptr);
    const std::vector<std::vector<std::string>> lists(7, child({"slot", name}));
    const Ends ends = run(lists, parallel);
    ASSERT_EQ(ends.by_index.size(), lists.size());
    for (const auto& [index, end] : ends.by_index)
      EXPECT_EQ(end.status, 0) << "parallel " << parallel << ", child " << index;
    ::CloseHandle(slots);
  }
}

TEST(Win32Children, AProgramThatCannotStartIsReportedForEachList) {
  const Ends ends = run({{"a"}, {"b"}}, 2, std::atomic<int>{0},
                        R"(C:\no such folder\no such program.exe)");
  ASSERT_EQ(ends.by_index.size(), 2u);
  for (const auto& [index, end] : ends.by_index) {
    EXPECT_EQ(end.status, kNoChild);
    EXPECT_EQ(end.standard_error, "cannot start a process for this file\n");
    EXPECT_TRUE(end.started);
  }
}

TEST(Win32Children, TheConsoleFactsOfAChildWithAFileForStandardError) {
  const Ends ends = run({child({"console"})}, 1);
  EXPECT_EQ(ends.by_index.at(0).status, 0) << "1: a terminal; 2: it has columns";
}

// ---- The stop ----------------------------------------------------------------

// Named objects of the holding children.
class HeldChildren {
 public:
  explicit HeldChildren(std::size_t count) : prefix_(unique_prefix("hold")) {
    for (std::size_t i = 0; i < count; ++i)
      started_.push_back(
          ::CreateEventA(nullptr, TRUE, FALSE, (prefix_ + "started" + std::to_string(i)).c_str()));
  }
  ~HeldChildren() {
    for (const HANDLE event : started_) ::CloseHandle(event);
  }
  HeldChildren(const HeldChildren&) = delete;
  HeldChildren& operator=(const HeldChildren&) = delete;

  std::vector<std::string> list(std::size_t index, bool deaf) const {
    return child({"hold", prefix_, std::to_string(index), deaf ? "1" : "0"});
  }
  // True once the first `count` children all run.
  bool wait_started(std::size_t count) const {
    return ::WaitForMultipleObjects(DWORD(count), started_.data(), TRUE, kWaitMs) < WAIT_OBJECT_0 + count;
  }
  const std::string& prefix() const { return prefix_; }

 private:
  std::string prefix_;
  std::vector<HANDLE> started_;
};

// Sets `stop` once the first `running` children run.
std::thread stop_when_started(const HeldChildren& held, std::size_t running,
                              std::atomic<int>& stop) {
  return std::thread([&held, running, &stop] {
    EXPECT_TRUE(held.wait_started(running));
    stop.store(kStop);
  });
}

TEST(Win32Children, AStopReachesTheRunningAndStartsNoMore) {
  constexpr std::size_t kLists = 5;
  constexpr std::size_t kRunning = 2;
  const HeldChildren held(kLists);
  std::vector<std::vector<std::string>> lists;
  for (std::size_t i = 0; i < kLists; ++i) lists.push_back(held.list(i, false));
  std::atomic<int> stop{0};
  std::thread stopper = stop_when_started(held, kRunning, stop);
  const Ends ends = run(lists, int(kRunning), stop);
  stopper.join();
  ASSERT_EQ(ends.by_index.size(), kLists);
  // Wine 8 has no console control events (GenerateConsoleCtrlEvent fails
  // with ERROR_INVALID_HANDLE, on a terminal too): the Break never arrives
  // there, and the kill after the grace ends the children instead.
  const int expected = running_under_wine() ? kKilled : kHeardBreak;
  for (std::size_t i = 0; i < kRunning; ++i) {
    const os::ChildEnd& end = ends.by_index.at(i);
    EXPECT_TRUE(end.started) << i;
    EXPECT_EQ(end.stopped_by, kStop) << i;
    EXPECT_EQ(end.status, expected) << i;
  }
  for (std::size_t i = kRunning; i < kLists; ++i) {
    const os::ChildEnd& end = ends.by_index.at(i);
    EXPECT_FALSE(end.started) << i;
    EXPECT_EQ(end.stopped_by, kStop) << i;
    EXPECT_EQ(end.status, 128 + kStop) << i;
  }
  // The ones never started come last, in their order.
  EXPECT_EQ(std::vector<std::size_t>(ends.order.begin() + kRunning, ends.order.end()),
            (std::vector<std::size_t>{2, 3, 4}));
}

TEST(Win32Children, AChildThatIgnoresTheStopIsKilledAfterTheGrace) {
  const HeldChildren held(2);
  std::atomic<int> stop{0};
  std::thread stopper = stop_when_started(held, 1, stop);
  const Ends ends = run({held.list(0, true), held.list(1, true)}, 1, stop);
  stopper.join();
  ASSERT_EQ(ends.by_index.size(), 2u);
  EXPECT_EQ(ends.by_index.at(0).status, kKilled);
  EXPECT_EQ(ends.by_index.at(0).stopped_by, kStop);
  EXPECT_FALSE(ends.by_index.at(1).started);
}

// ---- The parent's end ----------------------------------------------------------

TEST(Win32Children, AChildEndsWithItsParent) {
  const std::string prefix = unique_prefix("orphan");
  const HANDLE grandchild_started = ::CreateEventA(nullptr, TRUE, FALSE, (prefix + "started0").c_str());
  ASSERT_NE(grandchild_started, nullptr);
  std::string line = win32::command_line(os::own_program(), child({"parent", prefix}));
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION parent{};
  ASSERT_TRUE(::CreateProcessA(os::own_program().c_str(), line.data(), nullptr, nullptr, FALSE, 0,
                               nullptr, nullptr, &startup, &parent));
  ::CloseHandle(parent.hThread);
  ASSERT_EQ(::WaitForSingleObject(grandchild_started, kWaitMs), WAIT_OBJECT_0);
  const HANDLE alive = ::OpenMutexA(SYNCHRONIZE, FALSE, (prefix + "alive0").c_str());
  ASSERT_NE(alive, nullptr);

  ::TerminateProcess(parent.hProcess, 1);
  // An owner that ended without letting go leaves its mutex abandoned.
  EXPECT_EQ(::WaitForSingleObject(alive, kOrphanEndMs), WAIT_ABANDONED);
  ::CloseHandle(alive);
  ::CloseHandle(parent.hProcess);
  ::CloseHandle(grandchild_started);
}

TEST(Win32Children, AChildWhoseParentIsGoneAlreadyLeaves) {
  // A process that has ended: its id names no running process.
  std::string line = win32::command_line(os::own_program(), child({"echo", "0"}));
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION gone{};
  ASSERT_TRUE(::CreateProcessA(os::own_program().c_str(), line.data(), nullptr, nullptr, FALSE, 0,
                               nullptr, nullptr, &startup, &gone));
  ::CloseHandle(gone.hThread);
  ::WaitForSingleObject(gone.hProcess, kWaitMs);
  // A handle still open keeps the id from going to another process.
  const Ends ends = run({child({"orphan", std::to_string(gone.dwProcessId)})}, 1);
  ::CloseHandle(gone.hProcess);
  EXPECT_EQ(ends.by_index.at(0).status, 128 + 15);
}

// ---- Files and the program -------------------------------------------------

class Win32Host : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() / unique_prefix("host");
    ASSERT_TRUE(std::filesystem::create_directories(folder_ / "sub"));
  }
  void TearDown() override {
    std::error_code error;
    std::filesystem::remove_all(folder_, error);
  }
  std::string path(const std::string& name) const { return (folder_ / name).string(); }
  void make_file(const std::string& name, const std::string& bytes) const {
    std::ofstream(path(name), std::ios::binary) << bytes;
  }

 private:
  std::filesystem::path folder_;
};

// Which file a name reaches, as the file layer finds it.
std::optional<FileIdentity> identity_of(const std::string& name) {
  Win32FileSystem files;
  return files.reach(name, NameUse::open).identity;
}

TEST_F(Win32Host, TheProgramFolderHoldsTheProgramAndBecomesCurrent) {
  const std::string own = os::own_program();
  const std::string folder = os::program_folder();
  ASSERT_FALSE(folder.empty());
  ASSERT_EQ(Win32FileSystem().reach(folder, NameUse::open).kind, FileKind::folder);
  const std::string file_name = own.substr(folder.size() + 1);
  ASSERT_TRUE(identity_of(own).has_value());
  EXPECT_EQ(identity_of(folder + "\\" + file_name), identity_of(own));

  char before[MAX_PATH + 1];
  ASSERT_NE(::GetCurrentDirectoryA(sizeof before, before), 0u);
  ASSERT_TRUE(os::change_directory(path("sub")));
  EXPECT_EQ(identity_of(file_name), std::nullopt);
  ASSERT_TRUE(os::change_directory(folder));
  EXPECT_EQ(identity_of(file_name), identity_of(own));
  EXPECT_FALSE(os::change_directory(path("missing")));
  EXPECT_EQ(identity_of("."), identity_of(folder));  // a failure moves nothing
  ASSERT_TRUE(os::change_directory(before));
}

TEST(Win32Processors, CountTheProcessorsThisProcessMayRunOn) {
  const HANDLE self = ::GetCurrentProcess();
  DWORD_PTR process_mask = 0;
  DWORD_PTR system_mask = 0;
  ASSERT_TRUE(::GetProcessAffinityMask(self, &process_mask, &system_mask));
  EXPECT_EQ(os::processor_count(), std::popcount(process_mask));
  const DWORD_PTR lowest = process_mask & (~process_mask + 1);
  ASSERT_TRUE(::SetProcessAffinityMask(self, lowest));
  EXPECT_EQ(os::processor_count(), 1);
  ASSERT_TRUE(::SetProcessAffinityMask(self, process_mask));
}

TEST(Win32Processes, TheIdIsThisProcesssOwn) {
  EXPECT_EQ(os::process_id(), ::GetCurrentProcessId());
}

}  // namespace
}  // namespace stl2wrl

int main(int argc, char** argv) {
  using namespace stl2wrl;
  if (argc >= 3 && argv[1] == kChildFlag) {
    if (std::string_view(argv[2]) == "orphan") {
      os::end_with_parent(std::strtoull(argv[3], nullptr, 10));
      return 0;
    }
    return run_child(std::vector<std::string>(argv + 2, argv + argc));
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
