#pragma once
// Threads kept from one in-process program to the next. A fuzzer runs
// thousands of programs one after another, each on three threads; starting and
// ending three threads for each costs more than the program's own work. Each
// program still gets threads of its own while it runs: a body goes to a kept
// thread that is idle, or to a new one, and none runs two bodies at once.

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "runtime/frame/process.h"

namespace stl2wrl {

class KeptThreads {
 public:
  KeptThreads() = default;
  // Tells every kept thread to leave and joins it, once its body has returned.
  ~KeptThreads();
  KeptThreads(const KeptThreads&) = delete;
  KeptThreads& operator=(const KeptThreads&) = delete;

  // Runs `body` on a kept thread; the handle's join waits for it to return,
  // and the thread is idle again from then on. Throws std::system_error when
  // a new thread is needed and the system has none to give.
  StartedThread start(std::function<void()> body);
  // start() as a Process's way to start its threads.
  ThreadStarter starter();
  // How many threads are kept, busy or idle.
  std::size_t count();

 private:
  struct Worker {
    std::mutex mutex;
    std::condition_variable changed;
    std::function<void()> body;  // given, not yet taken
    bool busy = false;           // from the body's giving to its return
    bool leave = false;
    std::thread thread;
  };

  Worker& idle_worker();
  static void serve(Worker& worker);
  void join(Worker& worker);

  std::mutex mutex_;
  std::vector<std::unique_ptr<Worker>> workers_;
  std::deque<Worker*> idle_;  // in the order their bodies were joined
};

}  // namespace stl2wrl
