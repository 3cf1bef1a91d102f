// The process start-up: the application context is built on a thread of its
// own with a large stack, then the shell runs with it. Every failure on the
// way writes to standard error and ends with exit code 101.
#pragma once

#include <cstddef>
#include <functional>
#include <ostream>

#include "core/result.hpp"
#include "shell/app_context.hpp"

namespace velmora::app {

inline constexpr int startup_failure_code = 101;
inline constexpr std::size_t context_stack_size = 8 * 1024 * 1024;

struct startup_steps {
  std::function<shell::app_context()> build_context;  // may throw
  std::function<result<int>(shell::app_context)> run_shell;
  std::size_t stack_size = context_stack_size;
};

// Runs the steps and returns the process's exit code.
int start(const startup_steps& steps, std::ostream& err);

}  // namespace velmora::app
