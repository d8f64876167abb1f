#pragma once
// What the console tells before it waits for the user's keys. The frame
// hands the files' held-back writes over then, since the user may look at
// them while the program waits; the console needs nothing else of files.

namespace stl2wrl {

class KeyWaitHook {
 public:
  // Program thread, right before a wait for keys begins.
  virtual void before_key_wait() = 0;

 protected:
  ~KeyWaitHook() = default;
};

}  // namespace stl2wrl
