#pragma once
// Where the presentation's internal failures go: a box titled "Alert" that
// the frame shows. The console needs nothing else of the error protocol.

#include <cstdint>
#include <string_view>

namespace stl2wrl {

class AlertSink {
 public:
  // Shows the text and returns once the box is closed.
  virtual void alert_text(std::string_view text) = 0;
  virtual void alert_number(int32_t number) = 0;

 protected:
  ~AlertSink() = default;
};

}  // namespace stl2wrl
