#include "shell/serial_worker.hpp"

#include <pthread.h>

#include <utility>

#include "shell/main_loop.hpp"

namespace velmora::shell {
namespace {

// The worker whose job this thread is running, if any: a worker that goes
// from within its own job must not wait for its own thread.
thread_local const void* t_running = nullptr;

}  // namespace

struct serial_worker::job {
  std::function<void()> run;
  std::shared_ptr<state> owner;
};

void serial_worker::run_job(gpointer data, gpointer) {
  auto* j = static_cast<job*>(data);
  const std::shared_ptr<state> s = j->owner;
  t_running = s.get();
  pthread_setname_np(pthread_self(), s->name.substr(0, 15).c_str());
  run_guarded(j->run, "serial worker");
  // What the job held goes before the next one starts; it may hold the
  // worker itself.
  delete j;
  t_running = nullptr;
  --s->pending;
}

serial_worker::serial_worker(std::string name)
    : m_state(std::make_shared<state>()),
      // Exclusive: the one thread is started now and serves this queue
      // alone, so that a connection kept here is only ever used from it.
      m_pool(g_thread_pool_new(&serial_worker::run_job, nullptr, 1, TRUE, nullptr)) {
  m_state->name = std::move(name);
}

serial_worker::~serial_worker() {
  stop();
  if (!m_pool) return;
  // Freeing without waiting lets the pool's thread run what is queued and
  // then free the pool itself, after the job that is running now.
  const bool from_own_job = t_running == m_state.get();
  g_thread_pool_free(std::exchange(m_pool, nullptr), FALSE, from_own_job ? FALSE : TRUE);
}

void serial_worker::post(std::function<void()> task) {
  // After join() the pool is gone: the task is dropped, and with it any
  // reply it holds, which rejects its call.
  if (!m_pool) return;
  ++m_state->pending;
  g_thread_pool_push(m_pool, new job{std::move(task), m_state}, nullptr);
}

void serial_worker::stop() {
  m_state->stopping = true;
}

void serial_worker::join() {
  if (!m_pool || t_running == m_state.get()) return;
  stop();
  g_thread_pool_free(std::exchange(m_pool, nullptr), FALSE, TRUE);
}

bool serial_worker::finished() const {
  return m_state->stopping && m_state->pending == 0;
}

}  // namespace velmora::shell
