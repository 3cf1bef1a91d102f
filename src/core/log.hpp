// The process-wide logger: one record goes to the log file, standard output
// and, through a forwarder the shell installs, the web views, in that order.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace velmora::core {

enum class log_level { trace = 0, debug = 1, info = 2, warn = 3, error = 4 };

// "ERROR", "WARN", "INFO", "DEBUG", "TRACE".
std::string_view log_level_name(log_level level);

// "[2026-12-16][08:01:33][target][INFO] message", date and time in UTC.
std::string format_log_line(std::chrono::system_clock::time_point when, std::string_view target,
                            log_level level, std::string_view message);

inline constexpr std::uintmax_t max_log_file_size = 40000;

// Keeps one file: an existing log larger than `max_size` is deleted so that a
// new one begins. Applied once, when logging is set up.
result<void> apply_log_rotation(const std::filesystem::path& file,
                                std::uintmax_t max_size = max_log_file_size);

using log_forwarder = std::function<void(log_level, const std::string& message)>;

struct log_setup {
  std::filesystem::path folder;  // created with its parents when missing
  std::string file_name;         // e.g. "Velmora.log"
  bool to_stdout = true;
  log_forwarder forward;         // the web-view target; may be empty
};

// Creates the folder, applies the rotation rule, opens the file for appending
// and installs the targets. Fails when the folder or the file cannot be made.
result<void> init_logging(const log_setup& setup);

// Replaces the web-view target once the shell can deliver events.
void set_log_forwarder(log_forwarder forward);

void log(log_level level, std::string_view target, std::string_view message);

inline void log_error(std::string_view target, std::string_view message) {
  log(log_level::error, target, message);
}
inline void log_warn(std::string_view target, std::string_view message) {
  log(log_level::warn, target, message);
}
inline void log_info(std::string_view target, std::string_view message) {
  log(log_level::info, target, message);
}
inline void log_debug(std::string_view target, std::string_view message) {
  log(log_level::debug, target, message);
}

}  // namespace velmora::core
