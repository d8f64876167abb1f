#pragma once
// The one way the lower layers (values, files, console) reach the statement
// error protocol, so that they never depend on the frame above them.

#include <cstdint>

namespace stl2wrl {

class ErrorSink {
 public:
  // Records the first error of the statement; a fatal number ends the process
  // and does not return.
  virtual void raise_error(int32_t number) = 0;
  // True while an error of the current statement waits for its report.
  virtual bool error_pending() const = 0;

 protected:
  ~ErrorSink() = default;
};

}  // namespace stl2wrl
