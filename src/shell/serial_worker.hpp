// Jobs run one after another, in the order they were queued, on a GLib
// thread pool of one thread of its own. Stopping never waits: the queued
// jobs still run. Joining waits for them; the destructor stops and joins, so
// that no queued job is lost when its owner goes.
#pragma once

#include <glib.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

namespace velmora::shell {

class serial_worker {
 public:
  explicit serial_worker(std::string name);
  // Stops and joins. From a job of its own, which cannot wait for itself,
  // it does not wait: the jobs still queued run after the current one, and
  // the thread then ends and frees the pool on its own.
  ~serial_worker();
  serial_worker(const serial_worker&) = delete;
  serial_worker& operator=(const serial_worker&) = delete;

  void post(std::function<void()> task);
  // Takes no more jobs; those already queued still run.
  void stop();
  // Waits until every job queued before stop() has run and the thread has
  // ended. Used when the program ends.
  void join();
  // Stopped, and every job queued has run.
  bool finished() const;

 private:
  // Shared with the queued jobs, so that a job outliving its worker (the
  // worker went from within one of its own jobs) still finds it.
  struct state {
    std::string name;
    std::atomic<std::size_t> pending{0};
    std::atomic<bool> stopping{false};
  };
  struct job;
  static void run_job(gpointer data, gpointer);

  std::shared_ptr<state> m_state;
  GThreadPool* m_pool = nullptr;
};

}  // namespace velmora::shell
