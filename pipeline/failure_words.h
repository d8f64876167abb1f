#pragma once
// The system's cause of a failure in words, for the conversion's messages.

#include <string>
#include <string_view>

#include "runtime/files/os_file.h"

namespace stl2wrl::pipeline {

// Empty when the system told no cause that says more than the failure's class.
std::string_view cause_words(FailureCause cause);

// "NAME: cannot be read", with the cause after it where there is one.
std::string read_failure(const std::string& name, FailureCause cause);

}  // namespace stl2wrl::pipeline
