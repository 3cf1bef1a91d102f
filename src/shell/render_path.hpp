#pragma once

#include <webkit/webkit.h>

#include <optional>
#include <string>
#include <string_view>

namespace velmora::shell {

// How the web views and the windows paint, chosen once per process from the GL
// renderer this display really gives. Three independent choices:
//  - compositing: whether WebKit composites the page's layers (its
//    hardware-acceleration policy "always", the default) or paints the page
//    straight into a bitmap that the window then shows (policy "never");
//  - raster: whether the web process draws the layers with Skia on the CPU
//    (WEBKIT_SKIA_ENABLE_CPU_RENDERING=1) or with Skia's GL back end;
//  - window: whether GTK draws the windows with cairo or with its GL renderer.
// A real GPU is left to the toolkits' defaults (compositing, GL, GL).
struct render_path {
  bool compositing = true;
  bool gpu_raster = true;
  bool gl_window = true;

  // "always-gpu-gl", "never-cpu-cairo" and so on: the value of
  // VELMORA_RENDER_PATH that forces this path.
  std::string name() const;
  bool operator==(const render_path&) const = default;
};

// The toolkits' own choice.
inline constexpr render_path toolkit_default{true, true, true};

// The path taken on a software GL renderer (llvmpipe and the like) or without
// GL: the page's layers composited, rasterised by Skia on the CPU (its worker
// threads), the window drawn by GTK's GL renderer. Painting the page without
// compositing, or drawing the window with cairo, makes the window's main
// thread copy the whole page at every frame while anything animates, and every
// answer of the command bridge then waits behind those frames. See README.md,
// "Painting without a GPU", for the measurements behind the choice.
inline constexpr render_path software_path{true, false, true};

// Reads a path's name as name() writes it; "webkit" is toolkit_default.
std::optional<render_path> parse_render_path(std::string_view name);

// True for the names Mesa and others give their software renderers.
bool is_software_renderer(std::string_view gl_renderer);

// The GL_RENDERER string of a context made on the default display, or empty
// when no GL context can be made there.
std::string default_gl_renderer();

// Decides the path (VELMORA_RENDER_PATH when it names one, else from
// default_gl_renderer()) and sets it up for the web processes and the windows
// made from now on. Call once, before the first window and web view.
render_path choose_render_path();

// The path chosen (toolkit_default before any choice).
render_path current_render_path();

// Applies the chosen path to a new web view's settings.
void apply_render_path(WebKitSettings* settings);

}  // namespace velmora::shell
