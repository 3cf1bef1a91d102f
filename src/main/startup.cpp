/*
 * Runs the start-up in two stages: build_context on a separate thread, then run_shell on the
 * calling thread with the context it produced. The thread hands back its context or failure text
 * through a context_job on start's stack, which is read after the join.
 */
#include "main/startup.hpp"

#include <pthread.h>

#include <cstring>
#include <exception>
#include <optional>
#include <string>

namespace velmora::app {
namespace {

struct context_job {
  const startup_steps* steps;
  std::optional<shell::app_context> context;
  std::string failure;
};

void* build_on_thread(void* data) {
  auto* job = static_cast<context_job*>(data);
  pthread_setname_np(pthread_self(), "app-context");
  // An exception leaving a thread function would end the process, so it is turned into text for
  // start to report.
  try {
    job->context = job->steps->build_context();
  } catch (const std::exception& e) {
    job->failure = e.what();
  } catch (...) {
    job->failure = "unknown failure";
  }
  return nullptr;
}

}  // namespace

int start(const startup_steps& steps, std::ostream& err) {
  context_job job{&steps, std::nullopt, {}};

  pthread_attr_t attr;
  pthread_attr_init(&attr);
  int rc = pthread_attr_setstacksize(&attr, steps.stack_size);
  pthread_t thread;
  // Skipped when the stack size was refused; rc then carries that error to the report below.
  if (rc == 0) rc = pthread_create(&thread, &attr, &build_on_thread, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    err << "unable to create thread with 8MiB stack: " << std::strerror(rc) << '\n';
    return startup_failure_code;
  }
  pthread_join(thread, nullptr);

  // An empty context means build_context threw.
  if (!job.context) {
    err << job.failure << '\n'
        << "the generated application context failed during its creation\n";
    return startup_failure_code;
  }

  auto ran = steps.run_shell(std::move(*job.context));
  if (!ran) {
    err << "error while running the application: " << ran.error().message << '\n';
    return startup_failure_code;
  }
  return *ran;
}

}  // namespace velmora::app
