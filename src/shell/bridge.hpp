// The command bridge of a window: the user script that defines the page's
// internal object, and the script message handler with reply that receives
// its calls and hands them to the router.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "shell/call.hpp"
#include "shell/router.hpp"

namespace velmora::shell {

class window;

// The embedded source of bridge.js.
std::string_view bridge_script_source();

// A call of a page function with JSON arguments: `function(arg1, arg2)`.
// Every value is written by the JSON library with non-ASCII characters
// escaped, so no text can leave its string literal.
std::string script_call(std::string_view function, const nlohmann::json& args);

// The body of an async function that calls the function of a page script file
// (its comment lines, then one function expression after `;`) with JSON
// arguments and returns what it gives: for
// webkit_web_view_call_async_javascript_function.
std::string script_file_call(std::string_view file, const nlohmann::json& args);

// The user script for a window: the bridge called with its start values.
// `facts` is the application's object of start-up facts (empty when null).
std::string bridge_user_script(const std::string& label, const nlohmann::json& os,
                               const std::string& homepage = {},
                               const nlohmann::json& facts = nullptr);

inline constexpr const char* malformed_text = "malformed bridge message";
// The deepest nesting of arrays and objects a message may have, its own
// object included. The page's messages nest a few levels; building, copying
// and freeing a value go down its nesting, so a deeper message is refused
// from its text before any value is built.
inline constexpr std::size_t max_message_depth = 512;

// The page's message, a JSON text {cmd, args} or {cmd, bytes}, as the call
// it asks for; the window and origin are left for the caller to fill in.
// Refused with "the message nests deeper than 512 levels" past the limit.
result<invoke_request> read_bridge_message(std::string_view text);

// Injects the script into the window's pages and routes their calls. The
// router must outlive the window.
void attach_bridge(window& w, const command_router& router, const nlohmann::json& os,
                   const std::string& homepage = {}, const nlohmann::json& facts = nullptr);

}  // namespace velmora::shell
