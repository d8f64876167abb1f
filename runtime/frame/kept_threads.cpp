#include "runtime/frame/kept_threads.h"

#include <utility>

namespace stl2wrl {

KeptThreads::~KeptThreads() {
  for (const std::unique_ptr<Worker>& worker : workers_) {
    {
      std::lock_guard lock(worker->mutex);
      worker->leave = true;
    }
    worker->changed.notify_all();
    worker->thread.join();
  }
}

StartedThread KeptThreads::start(std::function<void()> body) {
  Worker& worker = idle_worker();
  {
    std::lock_guard lock(worker.mutex);
    worker.body = std::move(body);
    worker.busy = true;
  }
  worker.changed.notify_all();
  return StartedThread([this, &worker] { join(worker); });
}

ThreadStarter KeptThreads::starter() {
  return [this](std::function<void()> body) { return start(std::move(body)); };
}

std::size_t KeptThreads::count() {
  std::lock_guard lock(mutex_);
  return workers_.size();
}

// Taken off the idle list here, so that no other start can give it a body.
// The longest idle first: a Process joins its threads in the order it started
// them, so each of its threads runs the same body on the same kept thread as
// the last program's did, whose stack and caches are still warm for it.
KeptThreads::Worker& KeptThreads::idle_worker() {
  std::lock_guard lock(mutex_);
  if (!idle_.empty()) {
    Worker* worker = idle_.front();
    idle_.pop_front();
    return *worker;
  }
  // Kept before its thread starts, so that no thread ever serves a worker
  // that is not kept.
  workers_.push_back(std::make_unique<Worker>());
  Worker& worker = *workers_.back();
  try {
    worker.thread = std::thread([&worker] { serve(worker); });
  } catch (...) {
    workers_.pop_back();
    throw;
  }
  return worker;
}

// The body and what it holds are gone before its join returns, as with a
// thread of its own; a body that throws ends the process, as it would there.
void KeptThreads::serve(Worker& worker) {
  std::unique_lock lock(worker.mutex);
  for (;;) {
    worker.changed.wait(lock, [&worker] { return worker.body != nullptr || worker.leave; });
    if (worker.body == nullptr) return;
    std::function<void()> body = std::exchange(worker.body, nullptr);
    lock.unlock();
    [&body]() noexcept { std::exchange(body, nullptr)(); }();
    lock.lock();
    worker.busy = false;
    // Told with the lock let go, so that the joiner need not wait for it.
    lock.unlock();
    worker.changed.notify_all();
    lock.lock();
  }
}

void KeptThreads::join(Worker& worker) {
  {
    std::unique_lock lock(worker.mutex);
    worker.changed.wait(lock, [&worker] { return !worker.busy; });
  }
  std::lock_guard lock(mutex_);
  idle_.push_back(&worker);
}

}  // namespace stl2wrl
