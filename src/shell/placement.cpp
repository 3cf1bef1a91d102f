/*
 * Takes a handler to the place its table entry names: called directly for the main loop, or packed
 * with its call into a job for the shared pool or the given queue. Both ways end in run_now, which
 * turns a throw into a rejection.
 */
#include "shell/placement.hpp"

#include <exception>
#include <utility>

#include "shell/main_loop.hpp"
#include "shell/serial_worker.hpp"

namespace velmora::shell {

void run_now(const operation& handler, call& c) {
  try {
    handler(c);
  } catch (const std::exception& e) {
    c.answer->reject(e.what());
  } catch (...) {
    c.answer->reject("the command failed");
  }
}

void run_at(runs_on where, operation handler, call c, serial_worker* queue) {
  if (where == runs_on::main_loop) return run_now(handler, c);
  // The job owns handler and call, because run_at returns before the job runs.
  auto job = [handler = std::move(handler), c = std::move(c)]() mutable { run_now(handler, c); };
  switch (where) {
    case runs_on::main_loop:
    case runs_on::worker:
      return run_in_background(std::move(job));
    case runs_on::in_order:
      if (queue) return queue->post(std::move(job));
      // A table that names in_order without a queue still keeps the main
      // loop free.
      return run_in_background(std::move(job));
  }
}

}  // namespace velmora::shell
