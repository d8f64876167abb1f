#pragma once
// Starting another program from a test and waiting for it to end, on the
// system the tests run on.

#include <string>
#include <vector>

namespace stl2wrl::testing {

// Where a program runs and where its output goes; empty: as this process has it.
struct RunPlace {
  std::string folder;           // its current directory
  std::string standard_output;  // a file made afresh for it
  std::string standard_error;   // a file made afresh for it
};

// Runs `program` with `arguments` (after its own name) and waits for it. Its
// exit status; -1 when it could not start or did not exit by itself.
int run_program(const std::string& program, const std::vector<std::string>& arguments,
                const RunPlace& place = {});

// What a program wrote to a standard stream as text, as it wrote it: the
// Windows C runtime puts a "\r" before each "\n", which this takes away.
std::string written_text(const std::string& bytes);

}  // namespace stl2wrl::testing
