#include "shell/serial_worker.hpp"

#include <pthread.h>

#include "shell/main_loop.hpp"

namespace velmora::shell {

serial_worker::serial_worker(std::string name) : m_state(std::make_shared<state>()) {
  m_thread = std::thread([s = m_state, name = std::move(name)] {
    pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock lock(s->mutex);
        s->wake.wait(lock, [&] { return s->stopping || !s->jobs.empty(); });
        if (s->jobs.empty()) {  // stopping and nothing left
          s->ended = true;
          return;
        }
        job = std::move(s->jobs.front());
        s->jobs.pop_front();
      }
      run_guarded(job, "serial worker");
      // What the job held goes before the next one starts.
      job = nullptr;
    }
  });
}

serial_worker::~serial_worker() {
  stop();
  if (!m_thread.joinable()) return;
  if (m_thread.get_id() == std::this_thread::get_id())
    m_thread.detach();
  else
    m_thread.join();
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

void serial_worker::join() {
  if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id()) m_thread.join();
}

bool serial_worker::finished() const {
  std::lock_guard lock(m_state->mutex);
  return m_state->ended;
}

}  // namespace velmora::shell
