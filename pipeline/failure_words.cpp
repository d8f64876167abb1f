/*
 * Turns a failure's cause into a short phrase and joins that phrase to the name of an input that
 * could not be read.
 */
#include "pipeline/failure_words.h"

namespace stl2wrl::pipeline {

// The views point at string literals, so they stay valid after the call.
std::string_view cause_words(FailureCause cause) {
  switch (cause) {
    case FailureCause::no_space:
      return "no space left on the device";
    case FailureCause::size_limit:
      return "the file reached the size limit";
    case FailureCause::no_reader:
      return "nobody reads it any more";
    case FailureCause::device_fault:
      return "a device fault";
    case FailureCause::name_too_long:
      return "the name is too long";
    case FailureCause::empty_name:
      return "the name is empty";
    case FailureCause::folder:
      return "it is a folder, not a file";
    case FailureCause::too_many_open_files:
      return "too many open files";
    case FailureCause::no_memory:
      return "not enough memory";
    case FailureCause::read_only:
      return "the file system is read-only";
    case FailureCause::unknown:
      // Leaves the switch for the empty return below, which also catches a value outside the
      // enumerators.
      break;
  }
  return {};
}


std::string read_failure(const std::string& name, FailureCause cause) {
  std::string text = name + ": cannot be read";
  // The colon is added only with words: "a.stl" with no_memory gives "a.stl: cannot be read: not
  // enough memory".
  if (const std::string_view words = cause_words(cause); !words.empty())
    text.append(": ").append(words);
  return text;
}

}  // namespace stl2wrl::pipeline
