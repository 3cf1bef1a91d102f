#include "shell/main_loop.hpp"

#include <glib.h>

#include <exception>
#include <memory>
#include <string>
#include <thread>

#include "core/log.hpp"

namespace velmora::shell {
namespace {

// Static initialisation runs on the thread that starts the process.
const std::thread::id s_main_thread = std::this_thread::get_id();

struct posted_task {
  std::function<void()> run;
};

gboolean run_posted(gpointer data) {
  run_guarded(static_cast<posted_task*>(data)->run, "main loop");
  return G_SOURCE_REMOVE;
}

void free_posted(gpointer data) {
  delete static_cast<posted_task*>(data);
}

void run_pooled(gpointer data, gpointer) {
  std::unique_ptr<posted_task> task(static_cast<posted_task*>(data));
  run_guarded(task->run, "worker");
}

GThreadPool* worker_pool() {
  // Never freed: the pool lives as long as the process.
  static GThreadPool* pool = g_thread_pool_new(&run_pooled, nullptr, 8, FALSE, nullptr);
  return pool;
}

}  // namespace

void run_guarded(const std::function<void()>& job, const char* where) {
  // A fault in one job must not end the process; a reply the job held is
  // then dropped, which rejects its call.
  try {
    job();
  } catch (const std::exception& e) {
    core::log_error("velmora::shell", std::string("a ") + where + " job failed: " + e.what());
  } catch (...) {
    core::log_error("velmora::shell", std::string("a ") + where + " job failed");
  }
}

bool on_main_thread() {
  return std::this_thread::get_id() == s_main_thread;
}

void post_to_main(std::function<void()> task) {
  g_idle_add_full(G_PRIORITY_DEFAULT, &run_posted, new posted_task{std::move(task)}, &free_posted);
}

void run_in_background(std::function<void()> task) {
  g_thread_pool_push(worker_pool(), new posted_task{std::move(task)}, nullptr);
}

}  // namespace velmora::shell
