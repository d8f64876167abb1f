#pragma once
// Runs a program on the real program, timer and display threads inside the
// test process, with boxes answered Yes, and takes the end of the process as
// an event to look at.

#include <chrono>
#include <string>
#include <thread>

#include "runtime/frame/in_process_program.h"

namespace stl2wrl::testing {

using namespace std::chrono_literals;

template <typename P>
bool wait_until(P predicate, std::chrono::milliseconds limit = 5000ms) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!predicate()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

class ProgramUnderTest {
 public:
  explicit ProgramUnderTest(ProgramEntry program)
      : program_(std::move(program), boxes, ender),
        rt(program_.runtime()),
        process(program_.process()) {}

  void start() { program_.start(); }
  void type(const std::string& keys) { program_.type(keys); }
  bool wait_for_end(std::chrono::milliseconds limit = 5000ms) { return ender.wait_for_end(limit); }
  std::string row(int number) const { return program_.row(number); }

  ScriptedMessageBoxes boxes{box::id_yes};
  RecordingEnder ender;

 private:
  InProcessProgram program_;

 public:
  Runtime& rt;
  Process& process;
};

}  // namespace stl2wrl::testing
