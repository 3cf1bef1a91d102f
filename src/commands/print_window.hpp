// The print window: a second window of the application showing the print
// page, which asks the main window for the booklet it prints.
#pragma once

#include "core/result.hpp"
#include "shell/reply.hpp"

namespace velmora::shell {
class application;
}

namespace velmora::commands {

inline constexpr const char* print_window_label = "print-window";
inline constexpr const char* print_window_title = "Impression";
inline constexpr const char* print_page_url = "./src-print/index.html";

// Opens the print window, maximized, on the print page. While one is open
// the label is taken: no second window is made, the open one is brought to
// the front as it is, and the shell's text says so. Main loop only.
result<void> open_print_window(shell::application& app);

// The task of one `print_notebook` call: opens the window from the main loop
// once the dispatcher has returned and answers null, or the failure. `app`
// is the application of the calling window (absent: the call is refused).
void print_notebook_task(shell::application* app, shell::reply_ptr answer);

}  // namespace velmora::commands
