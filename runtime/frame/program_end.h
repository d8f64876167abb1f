#pragma once
// The last statement of the program: close every file, show "Press any key
// to continue" on the bottom row, wait for a key, and hand the process to
// the orderly end.

namespace stl2wrl {

class Runtime;

[[noreturn]] void end_program(Runtime& rt);

}  // namespace stl2wrl
