#include "shell/serial_worker.hpp"

#include <pthread.h>

#include <thread>

#include "shell/main_loop.hpp"

namespace velmora::shell {

serial_worker::serial_worker(std::string name) : m_state(std::make_shared<state>()) {
  std::thread([s = m_state, name = std::move(name)] {
    pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock lock(s->mutex);
        s->wake.wait(lock, [&] { return s->stopping || !s->jobs.empty(); });
        if (s->jobs.empty()) return;  // stopping and nothing left
        job = std::move(s->jobs.front());
        s->jobs.pop_front();
      }
      run_guarded(job, "serial worker");
    }
  }).detach();
}

serial_worker::~serial_worker() {
  stop();
}

void serial_worker::post(std::function<void()> job) {
  {
    std::lock_guard lock(m_state->mutex);
    m_state->jobs.push_back(std::move(job));
  }
  m_state->wake.notify_one();
}

void serial_worker::stop() {
  {
    std::lock_guard lock(m_state->mutex);
    m_state->stopping = true;
  }
  m_state->wake.notify_one();
}

}  // namespace velmora::shell
