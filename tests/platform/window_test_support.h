#pragma once
// What the window tests need around them: child processes with their output
// read line by line under a deadline, a private Xvfb server, X's command-line
// tools, and PPM pictures to compare.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace stl2wrl::testing {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Generous: Mesa's software renderer and a loaded machine are slow to start.
constexpr milliseconds kWindowTimeout{15000};

inline std::optional<std::string> find_program(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream folders(path ? path : "/usr/bin:/bin");
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    const std::string candidate = folder + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

// Where a child's standard error goes.
enum class Errors { inherit, discard, with_output };

// A child process with its standard output on a pipe. Killed and reaped when
// the object dies, unless it has already been waited for.
class Child {
 public:
  // `env` entries of the form NAME=value replace or add to this process's environment.
  explicit Child(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
                 Errors errors = Errors::inherit) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    if (errors == Errors::with_output) {
      posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
    } else if (errors == Errors::discard) {
      posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    }
    const std::vector<std::string> environment = merged_environment(env);
    std::vector<char*> argv = pointers(args);
    std::vector<char*> envp = pointers(environment);
    if (posix_spawnp(&pid_, args[0].c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) {
      pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    out_ = out[0];
  }
  ~Child() {
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  // The next line of output, or nothing when the deadline passes or the output ends.
  std::optional<std::string> next_line(milliseconds timeout = kWindowTimeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
      const auto newline = pending_.find('\n');
      if (newline != std::string::npos) {
        std::string line = pending_.substr(0, newline);
        pending_.erase(0, newline + 1);
        lines_.push_back(line);
        return line;
      }
      if (!read_some(deadline)) return std::nullopt;
    }
  }

  // Reads lines until one equals `wanted`; false when it never comes.
  bool wait_for_line(const std::string& wanted, milliseconds timeout = kWindowTimeout) {
    return wait_for([&](const std::string& line) { return line == wanted; }, timeout).has_value();
  }

  std::optional<std::string> wait_for(const std::function<bool(const std::string&)>& match,
                                      milliseconds timeout = kWindowTimeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
      const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return std::nullopt;
      auto line = next_line(left);
      if (!line) return std::nullopt;
      if (match(*line)) return line;
    }
  }

  // Reads every line written during `period`.
  void read_for(milliseconds period) {
    const auto deadline = Clock::now() + period;
    for (;;) {
      const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
      if (left.count() <= 0 || !next_line(left)) return;
    }
  }

  // Every line read so far.
  const std::vector<std::string>& lines() const { return lines_; }
  // Whatever is left on the pipe until the child closes it or ends. (A child
  // that forked may leave a grandchild holding the pipe open.)
  std::string rest_of_output(milliseconds timeout = kWindowTimeout) {
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
      const bool ended = !running();
      if (!read_some(std::min(deadline, Clock::now() + milliseconds(20))) && ended) break;
    }
    std::string rest;
    rest.swap(pending_);
    return rest;
  }

  // The exit status, -1 when it did not exit normally within the deadline.
  int wait_exit(milliseconds timeout = kWindowTimeout) {
    const auto deadline = Clock::now() + timeout;
    while (running() && Clock::now() < deadline) std::this_thread::sleep_for(milliseconds(5));
    return reaped_ && WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
  }

  bool running() {
    if (!reaped_ && pid_ > 0 && waitpid(pid_, &status_, WNOHANG) == pid_) reaped_ = true;
    return !reaped_;
  }

 private:
  static std::vector<std::string> merged_environment(const std::vector<std::string>& env) {
    std::vector<std::string> merged;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry(*e);
      const std::string name = entry.substr(0, entry.find('='));
      bool replaced = false;
      for (const std::string& over : env) replaced |= over.substr(0, over.find('=')) == name;
      if (!replaced) merged.push_back(entry);
    }
    merged.insert(merged.end(), env.begin(), env.end());
    return merged;
  }

  static std::vector<char*> pointers(const std::vector<std::string>& texts) {
    std::vector<char*> result;
    for (const std::string& text : texts) result.push_back(const_cast<char*>(text.c_str()));
    result.push_back(nullptr);
    return result;
  }

  bool read_some(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
    if (out_ < 0 || left.count() <= 0) return false;
    pollfd p{out_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    char buffer[4096];
    const ssize_t n = read(out_, buffer, sizeof buffer);
    if (n <= 0) return false;
    pending_.append(buffer, static_cast<std::size_t>(n));
    return true;
  }

  pid_t pid_ = -1;
  int out_ = -1;
  bool reaped_ = false;
  int status_ = 0;
  std::string pending_;
  std::vector<std::string> lines_;
};

// Runs a command to its end and gives its standard output.
inline std::string run_output(const std::vector<std::string>& args,
                              const std::vector<std::string>& env = {}) {
  Child child(args, env);
  if (!child.started()) return {};
  std::string out = child.rest_of_output();
  child.wait_exit();
  return out;
}

// The exit status of a command run to its end, -1 when it did not end normally.
inline int run_status(const std::vector<std::string>& args,
                      const std::vector<std::string>& env = {}) {
  Child child(args, env, Errors::discard);
  return child.started() ? child.wait_exit() : -1;
}

// The id ("0x...") of a window with this title anywhere on the display, or "".
inline std::string window_titled(const std::string& title,
                                 const std::vector<std::string>& env = {}) {
  const std::string tree = run_output({"xwininfo", "-root", "-tree"}, env);
  const std::string quoted = " \"" + title + "\"";
  const auto at = tree.find(quoted);
  if (at == std::string::npos) return {};
  const auto start = tree.rfind("0x", at);
  return start == std::string::npos ? std::string{} : tree.substr(start, at - start);
}

// A private X server on a display number it picks itself, gone with the object.
class Xvfb {
 public:
  // Nothing when Xvfb is not installed or does not come up.
  static std::optional<std::string> start(Xvfb& server, const std::vector<std::string>& extra) {
    const auto program = find_program("Xvfb");
    if (!program) return std::nullopt;
    int fds[2];
    if (pipe(fds) != 0) return std::nullopt;  // inherited: Xvfb writes its number on it
    std::vector<std::string> args = {*program,    "-displayfd", std::to_string(fds[1]),
                                     "-nolisten", "tcp",        "-noreset"};
    args.insert(args.end(), extra.begin(), extra.end());
    server.child_ = std::make_unique<Child>(args, std::vector<std::string>{}, Errors::discard);
    close(fds[1]);
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    const auto deadline = Clock::now() + kWindowTimeout;
    while (Clock::now() < deadline && number.find('\n') == std::string::npos) {
      if (poll(&p, 1, 100) <= 0) continue;
      char c[16];
      const ssize_t n = read(fds[0], c, sizeof c);
      if (n <= 0) break;
      number.append(c, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    if (number.find('\n') == std::string::npos) return std::nullopt;
    number.resize(number.find('\n'));
    server.display_ = ':';
    server.display_ += number;
    return server.display_;
  }

  const std::string& display() const { return display_; }
  std::string display_env() const { return "DISPLAY=" + display_; }

  // Takes the server away at once, as a crash would, and waits until it is gone.
  void kill_now() {
    if (!child_ || !child_->started()) return;
    ::kill(child_->pid(), SIGKILL);
    child_->wait_exit();
  }

 private:
  std::unique_ptr<Child> child_;
  std::string display_;
};

// A binary PPM picture ("P6", 8-bit channels) as 0xRRGGBB values.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> rgb;

  uint32_t at(int x, int y) const { return rgb[static_cast<std::size_t>(y) * width + x]; }
  bool operator==(const Picture&) const = default;
};

inline std::optional<Picture> read_ppm(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  Picture p;
  int max = 0;
  if (!(in >> magic >> p.width >> p.height >> max) || magic != "P6" || max != 255) {
    return std::nullopt;
  }
  in.get();  // the one white-space byte before the samples
  std::vector<unsigned char> bytes(static_cast<std::size_t>(p.width) * p.height * 3);
  if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size())))
    return std::nullopt;
  p.rgb.resize(static_cast<std::size_t>(p.width) * p.height);
  for (std::size_t i = 0; i < p.rgb.size(); ++i) {
    p.rgb[i] = uint32_t{bytes[i * 3]} << 16 | uint32_t{bytes[i * 3 + 1]} << 8 | bytes[i * 3 + 2];
  }
  return p;
}

// The first pixel where two pictures differ, as "x,y: got vs want", or "".
inline std::string first_difference(const Picture& got, const Picture& want) {
  if (got.width != want.width || got.height != want.height) {
    return "size " + std::to_string(got.width) + "x" + std::to_string(got.height) + " vs " +
           std::to_string(want.width) + "x" + std::to_string(want.height);
  }
  for (int y = 0; y < got.height; ++y) {
    for (int x = 0; x < got.width; ++x) {
      if (got.at(x, y) != want.at(x, y)) {
        std::ostringstream out;
        out << x << "," << y << ": " << std::hex << got.at(x, y) << " vs " << want.at(x, y);
        return out.str();
      }
    }
  }
  return {};
}

// Polls `condition` until it holds or the deadline passes.
inline bool eventually(const std::function<bool()>& condition,
                       milliseconds timeout = kWindowTimeout) {
  const auto deadline = Clock::now() + timeout;
  while (Clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(milliseconds(20));
  }
  return condition();
}

// The digits that follow the first `label` in `text`; "" when none do.
inline std::string digits_after(const std::string& text, const std::string& label) {
  const auto at = text.find(label);
  if (at == std::string::npos) return {};
  const auto start = at + label.size();
  const auto end = text.find_first_not_of("0123456789", start);
  return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// "WxH" of the window that `xwininfo -id` described in `info`; "none" when
// the text holds no size. (Read without <regex>, which GCC 12 warns about
// inside its own headers in the sanitizer build.)
inline std::string size_in_xwininfo(const std::string& info) {
  const std::string width = digits_after(info, "Width: ");
  const std::string height = digits_after(info, "Height: ");
  if (width.empty() || height.empty()) return "none";
  return width + "x" + height;
}

}  // namespace stl2wrl::testing
