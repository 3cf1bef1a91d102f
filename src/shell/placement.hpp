// Where the handler of a page call runs. The tables say it, once for each
// operation (the plug-ins' operation maps, the application's command table),
// and the router or the dispatcher runs the handler there: the handlers
// themselves are plain functions that read their arguments and answer their
// reply, with no thread of their own to choose. GTK and WebKit are touched on
// the main loop only, and the main loop never waits on a worker.
#pragma once

#include <functional>

#include "shell/call.hpp"

namespace velmora::shell {

class serial_worker;

using operation = std::function<void(call&)>;

enum class runs_on {
  // GTK, WebKit, or work that never blocks (a fetch on the main loop holds
  // no thread while it waits).
  main_loop,
  // Blocking work whose calls need no order among themselves: the shared
  // worker pool.
  worker,
  // Blocking work done in the order the page sent the calls: the plug-in's
  // own serial worker, one call after another.
  in_order,
};

// Runs `handler` on this thread now. Anything it throws rejects the call
// with its text, so a fault in one handler never ends the process.
void run_now(const operation& handler, call& c);

// Runs `handler` for `c` where `where` says; `queue` serves in_order. The
// reply goes back to the page through the main loop whichever thread
// answers it.
void run_at(runs_on where, operation handler, call c, serial_worker* queue = nullptr);

}  // namespace velmora::shell
