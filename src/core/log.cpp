/*
 * Formats log records and delivers them synchronously on the caller's thread, first to the sinks
 * and then to the forwarder. init_logging prepares the folder and file, then publishes the sinks
 * and forwarder in one shared state guarded by a mutex. log copies both out of that state and
 * works on the copies without the lock. The sinks get their text through line_formatter and
 * format_log_line, while the forwarder gets the bare message.
 */
#include "core/log.hpp"

#include <spdlog/details/log_msg.h>
#include <spdlog/formatter.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <ctime>
#include <memory>
#include <mutex>
#include <vector>

namespace velmora::core {
namespace {

spdlog::level::level_enum to_spdlog(log_level level) {
  switch (level) {
    case log_level::trace: return spdlog::level::trace;
    case log_level::debug: return spdlog::level::debug;
    case log_level::info: return spdlog::level::info;
    case log_level::warn: return spdlog::level::warn;
    case log_level::error: return spdlog::level::err;
  }
  return spdlog::level::info;
}

// Levels without a counterpart, such as critical, become error through the default branch.
log_level from_spdlog(spdlog::level::level_enum level) {
  switch (level) {
    case spdlog::level::trace: return log_level::trace;
    case spdlog::level::debug: return log_level::debug;
    case spdlog::level::info: return log_level::info;
    case spdlog::level::warn: return log_level::warn;
    default: return log_level::error;
  }
}

class line_formatter final : public spdlog::formatter {
 public:
  void format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) override {
    std::string line = format_log_line(
        msg.time, std::string_view(msg.logger_name.data(), msg.logger_name.size()),
        from_spdlog(msg.level), std::string_view(msg.payload.data(), msg.payload.size()));
    line += '\n';
    dest.append(line.data(), line.data() + line.size());
  }
  // The formatter holds no state, so a fresh one is as good as a copy.
  std::unique_ptr<spdlog::formatter> clone() const override {
    return std::make_unique<line_formatter>();
  }
};

struct logger_state {
  // Guards both fields below; hold it to read or replace either.
  std::mutex mutex;
  std::vector<spdlog::sink_ptr> sinks;  // the log file and standard output
  // The web-view target: it hands the bare message and level to the shell,
  // which turns them into an event.
  log_forwarder forward;
};

// Built on first use, so log may be called before init_logging: the sink list is then empty and no
// line is written.
logger_state& state() {
  static logger_state s;
  return s;
}

}  // namespace

std::string_view log_level_name(log_level level) {
  switch (level) {
    case log_level::trace: return "TRACE";
    case log_level::debug: return "DEBUG";
    case log_level::info: return "INFO";
    case log_level::warn: return "WARN";
    case log_level::error: return "ERROR";
  }
  return "INFO";
}

std::string format_log_line(std::chrono::system_clock::time_point when, std::string_view target,
                            log_level level, std::string_view message) {
  // Whole seconds are enough, as the stamp shows no fraction.
  std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm tm{};
  gmtime_r(&t, &tm);
  // The stamp takes 22 characters and a terminator for a four-digit year, so 32 bytes hold it.
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "[%Y-%m-%d][%H:%M:%S]", &tm);
  std::string line(stamp);
  line += '[';
  line += target;
  line += "][";
  line += log_level_name(level);
  line += "] ";
  line += message;
  return line;
}

result<void> apply_log_rotation(const std::filesystem::path& file, std::uintmax_t max_size) {
  std::error_code ec;
  auto size = std::filesystem::file_size(file, ec);
  if (ec) return {};  // no file yet: nothing to rotate
  // The limit itself is still allowed: with 40000, a file of 40000 bytes is kept and one of 40001
  // is deleted.
  if (size > max_size && !std::filesystem::remove(file, ec))
    return fail("cannot remove the old log file " + file.string() + ": " + ec.message());
  return {};
}

result<void> init_logging(const log_setup& setup) {
  std::error_code ec;
  std::filesystem::create_directories(setup.folder, ec);
  if (ec) return fail("cannot create the log folder " + setup.folder.string() + ": " + ec.message());
  auto file = setup.folder / setup.file_name;
  if (auto rotated = apply_log_rotation(file); !rotated) return rotated;

  // Collected locally, so a failure to open the file returns with the installed sinks and
  // forwarder unchanged.
  std::vector<spdlog::sink_ptr> sinks;
  try {
    // False means append: what rotation left in the file is kept.
    sinks.push_back(std::make_shared<spdlog::sinks::basic_file_sink_mt>(file.string(), false));
  } catch (const std::exception& e) {
    return fail("cannot open the log file " + file.string() + ": " + e.what());
  }
  if (setup.to_stdout) sinks.push_back(std::make_shared<spdlog::sinks::stdout_sink_mt>());
  for (auto& sink : sinks) {
    sink->set_formatter(std::make_unique<line_formatter>());
    sink->set_level(spdlog::level::trace);
  }
  // Must come before the lock below, since set_log_forwarder takes the same non-recursive mutex.
  // An empty setup.forward clears an earlier forwarder, so one installed separately has to be set
  // after this call.
  set_log_forwarder(setup.forward);
  std::lock_guard lock(state().mutex);
  state().sinks = std::move(sinks);
  return {};
}

void set_log_forwarder(log_forwarder forward) {
  std::lock_guard lock(state().mutex);
  state().forward = std::move(forward);
}

void log(log_level level, std::string_view target, std::string_view message) {
  std::vector<spdlog::sink_ptr> sinks;
  log_forwarder forward;
  {
    // Held just for the copy, so a forwarder may itself call log or set_log_forwarder without
    // deadlock. The shared pointers keep these sinks alive if init_logging swaps the list
    // meanwhile.
    std::lock_guard lock(state().mutex);
    sinks = state().sinks;
    forward = state().forward;
  }
  spdlog::details::log_msg msg(spdlog::string_view_t(target.data(), target.size()), to_spdlog(level),
                               spdlog::string_view_t(message.data(), message.size()));
  for (auto& sink : sinks) {
    sink->log(msg);
    // Flushed per record, so a line does not wait in the stream's buffer and get lost if the
    // process dies.
    sink->flush();
  }
  // Whatever the web-view target does must not log through it again, or a
  // record would feed itself forever; records it writes still reach the
  // file and standard output.
  thread_local bool forwarding = false;
  // The flag is per thread, so a record logged by another thread during this call is still
  // forwarded.
  if (forward && !forwarding) {
    forwarding = true;
    forward(level, std::string(message));
    forwarding = false;
  }
}

}  // namespace velmora::core
