#pragma once
// Starting another program from a test and waiting for it to end, on the
// system the tests run on.

#include <string>
#include <vector>

namespace stl2wrl::testing {

// Runs `program` with `arguments` (after its own name), with this process's
// standard streams and current directory, and waits for it. Its exit status;
// -1 when it could not start or did not exit by itself.
int run_program(const std::string& program, const std::vector<std::string>& arguments);

}  // namespace stl2wrl::testing
