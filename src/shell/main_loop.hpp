// The main loop is the only place where GTK, WebKit and page answers are
// touched; other threads hand work to it.
#pragma once

#include <functional>

namespace velmora::shell {

// True on the process's main thread (the one that runs the main loop).
bool on_main_thread();

// Runs `task` on the main loop. Safe from any thread.
void post_to_main(std::function<void()> task);

// Runs `task` on the shared worker pool; it must hand its answer back with
// post_to_main (a reply does that on its own).
void run_in_background(std::function<void()> task);

// Runs a job of a worker thread, turning anything it throws into a log
// line.
void run_guarded(const std::function<void()>& job, const char* where);

}  // namespace velmora::shell
