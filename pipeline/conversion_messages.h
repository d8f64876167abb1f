#pragma once
// What the direct conversion says when it stops or fails: the file's name,
// then the system's cause in words where it told one, else the failure's
// class.

#include <cstdint>
#include <string>

#include "pipeline/conversion.h"
#include "runtime/files/os_file.h"

namespace stl2wrl::pipeline {

// The result of a conversion that a stop signal ended.
WriteResult stopped_by(int signal);

// Why an opening failed, after the file's name; `output` says which way.
std::string open_failure(const std::string& name, const OpenResult& opened, bool output);

// Why a write to `name` failed.
std::string write_failure(const std::string& name, int32_t code, FailureCause cause);

}  // namespace stl2wrl::pipeline
