#include "shell/render_path.hpp"

#include <epoxy/gl.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <array>

#include "core/encoding.hpp"
#include "core/gobject_ptr.hpp"
#include "core/log.hpp"

namespace velmora::shell {

namespace {
render_path chosen = toolkit_default;

// Sets up the environment the toolkits read for `path`. `forced` (the path was
// named in VELMORA_RENDER_PATH) overrides what the user set; otherwise a value
// the user set stands.
void set_up(const render_path& path, bool forced) {
  // Read by the web processes when they start (canvases, such as the charts',
  // follow the same raster).
  if (!path.gpu_raster)
    g_setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", forced);
  else if (forced)
    g_unsetenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING");
  // GTK reads it when it makes its first renderer, which comes with the first
  // window, after this.
  if (!path.gl_window)
    g_setenv("GSK_RENDERER", "cairo", forced);
  else if (forced)
    g_setenv("GSK_RENDERER", "gl", TRUE);
}
}  // namespace

std::string render_path::name() const {
  return std::string(compositing ? "always" : "never") + (gpu_raster ? "-gpu" : "-cpu") +
         (gl_window ? "-gl" : "-cairo");
}

std::optional<render_path> parse_render_path(std::string_view name) {
  if (name == "webkit") return toolkit_default;
  for (int bits = 0; bits < 8; ++bits) {
    render_path path{(bits & 4) != 0, (bits & 2) != 0, (bits & 1) != 0};
    if (path.name() == name) return path;
  }
  return std::nullopt;
}

bool is_software_renderer(std::string_view gl_renderer) {
  const std::string name = core::ascii_lower(gl_renderer);
  constexpr std::array<std::string_view, 5> software = {"llvmpipe", "softpipe", "swrast",
                                                        "software rasterizer", "swiftshader"};
  return std::any_of(software.begin(), software.end(),
                     [&](std::string_view word) { return name.find(word) != std::string::npos; });
}

std::string default_gl_renderer() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return {};
  GError* error = nullptr;
  auto context = gobject_ptr<GdkGLContext>::adopt(gdk_display_create_gl_context(display, &error));
  if (context && !gdk_gl_context_realize(context.get(), &error)) context = {};
  gerror_ptr failed(error);
  if (!context) return {};
  gdk_gl_context_make_current(context.get());
  const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  std::string name = renderer ? renderer : "";
  gdk_gl_context_clear_current();
  return name;
}

render_path choose_render_path() {
  // VELMORA_RENDER_PATH names a path to take whatever the renderer: to compare
  // the paths, or to work round a fault of one ("webkit" is the toolkits' own).
  const char* forced = g_getenv("VELMORA_RENDER_PATH");
  if (forced) {
    if (auto path = parse_render_path(forced)) {
      if (*path != toolkit_default) set_up(*path, true);
      core::log_info("velmora::shell",
                     "render path " + path->name() + " set by VELMORA_RENDER_PATH");
      return chosen = *path;
    }
    core::log_warn("velmora::shell",
                   std::string("VELMORA_RENDER_PATH=") + forced + " names no render path");
  }
  const std::string renderer = default_gl_renderer();
  if (!renderer.empty() && !is_software_renderer(renderer)) {
    core::log_info("velmora::shell", "GL renderer \"" + renderer + "\": pages painted by the GPU");
    return chosen = toolkit_default;
  }
  set_up(software_path, false);
  core::log_info("velmora::shell", "GL renderer \"" +
                                       (renderer.empty() ? std::string("none") : renderer) +
                                       "\" is a software one: render path " + software_path.name());
  return chosen = software_path;
}

render_path current_render_path() {
  return chosen;
}

void apply_render_path(WebKitSettings* settings) {
  if (!chosen.compositing)
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

}  // namespace velmora::shell
