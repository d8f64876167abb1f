/*
 * Turns a failed or stopped conversion into the text its user sees. Both failure functions ask
 * cause_words first and look at the raw code only when that gives an empty text, so a worded cause
 * hides the code's own message.
 */
#include "pipeline/conversion_messages.h"

#include <string_view>

#include "pipeline/failure_words.h"
#include "runtime/files/raw_codes.h"

namespace stl2wrl::pipeline {

WriteResult stopped_by(int signal) {
  // Filled in WriteResult's field order: signal 15 gives ok false, "stopped by signal 15" and
  // stopped_by 15, which tells a stop from a failure, where stopped_by stays 0.
  return {false, "stopped by signal " + std::to_string(signal), signal};
}

// Why an opening failed, in words, after the file's name.
std::string open_failure(const std::string& name, const OpenResult& opened, bool output) {
  if (const std::string_view cause = cause_words(opened.cause); !cause.empty())
    return name + ": cannot be " + (output ? "written" : "read") + ": " + std::string(cause);
  switch (opened.code) {
    // The one code here whose wording depends on the direction.
    case raw::kNotFound:
      return name + (output ? ": cannot be created" : ": not found");
    case raw::kPathNotFound:
      return name + ": a folder of its name does not exist";
    case raw::kDenied:
      return name + ": permission denied, or another program holds it locked";
    case raw::kNotReady:
      return name + ": not ready (a FIFO with nobody reading it?)";
    case raw::kAlreadyOpen:
      return name + ": is the input file; not converted";
    default:
      return name + ": cannot be opened (too many open files, or a device fault)";
  }
}

std::string write_failure(const std::string& name, int32_t code, FailureCause cause) {
  if (const std::string_view words = cause_words(cause); !words.empty())
    return name + ": cannot write: " + std::string(words);
  switch (code) {
    case raw::kShortWrite:
      return name + ": cannot write: the disk is full or the file reached its size limit";
    case raw::kDenied:
      return name + ": cannot write: permission denied";
    // Every other code lands here, so the text offers several possible causes.
    default:
      return name + ": cannot write: a size limit, a device fault, or nobody reads it any more";
  }
}

}  // namespace stl2wrl::pipeline
