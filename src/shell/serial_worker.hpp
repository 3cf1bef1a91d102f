// A thread of its own that runs jobs one after another, in the order they
// were queued. Stopping never waits: the thread finishes what is queued and
// ends by itself.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace velmora::shell {

class serial_worker {
 public:
  explicit serial_worker(std::string name);
  ~serial_worker();  // stops
  serial_worker(const serial_worker&) = delete;
  serial_worker& operator=(const serial_worker&) = delete;

  void post(std::function<void()> job);
  void stop();

 private:
  struct state {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> jobs;
    bool stopping = false;
  };
  std::shared_ptr<state> m_state;
};

}  // namespace velmora::shell
