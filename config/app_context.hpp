// The application's built-in context: identity, window, security policy,
// package information, icon, asset table and allowed command table.
#pragma once

#include "shell/app_context.hpp"

namespace velmora::app {

inline constexpr const char* product_name = "Velmora";
inline constexpr const char* app_version = "1.2.5";
inline constexpr const char* app_identifier = "fr.velmora-app";

// Builds the record from fixed values; equal on every call.
shell::app_context build_app_context();

}  // namespace velmora::app
