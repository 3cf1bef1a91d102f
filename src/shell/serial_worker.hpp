// A thread of its own that runs jobs one after another, in the order they
// were queued. Stopping never waits: the thread finishes what is queued and
// ends. Joining waits for that end; the destructor stops and joins, so that
// no queued job is lost when its owner goes.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace velmora::shell {

class serial_worker {
 public:
  explicit serial_worker(std::string name);
  // Stops and joins; from a job of its own thread, which cannot wait for
  // itself, the thread is left to end on its own.
  ~serial_worker();
  serial_worker(const serial_worker&) = delete;
  serial_worker& operator=(const serial_worker&) = delete;

  void post(std::function<void()> job);
  void stop();
  // Waits until every job queued before stop() has run and the thread has
  // ended. Used when the program ends.
  void join();
  // The thread has ended (stopped, queue empty).
  bool finished() const;

 private:
  struct state {
    mutable std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> jobs;
    bool stopping = false;
    bool ended = false;
  };
  std::shared_ptr<state> m_state;
  std::thread m_thread;
};

}  // namespace velmora::shell
