#include "shell/main_loop.hpp"

#include <glib.h>

#include <thread>

namespace velmora::shell {
namespace {

// Static initialisation runs on the thread that starts the process.
const std::thread::id s_main_thread = std::this_thread::get_id();

struct posted_task {
  std::function<void()> run;
};

gboolean run_posted(gpointer data) {
  static_cast<posted_task*>(data)->run();
  return G_SOURCE_REMOVE;
}

void free_posted(gpointer data) {
  delete static_cast<posted_task*>(data);
}

void run_pooled(gpointer data, gpointer) {
  std::unique_ptr<posted_task> task(static_cast<posted_task*>(data));
  task->run();
}

GThreadPool* worker_pool() {
  // Never freed: the pool lives as long as the process.
  static GThreadPool* pool = g_thread_pool_new(&run_pooled, nullptr, 8, FALSE, nullptr);
  return pool;
}

}  // namespace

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
