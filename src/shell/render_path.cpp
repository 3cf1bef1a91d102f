#include "shell/render_path.hpp"

#include <epoxy/gl.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <array>

#include "core/encoding.hpp"
#include "core/log.hpp"

namespace velmora::shell {

namespace {
render_path chosen = render_path::webkit_default;
}  // namespace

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
  GdkGLContext* context = gdk_display_create_gl_context(display, &error);
  if (!context || !gdk_gl_context_realize(context, &error)) {
    g_clear_error(&error);
    if (context) g_object_unref(context);
    return {};
  }
  gdk_gl_context_make_current(context);
  const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  std::string name = renderer ? renderer : "";
  gdk_gl_context_clear_current();
  g_object_unref(context);
  return name;
}

render_path choose_render_path() {
  // VELMORA_RENDER_PATH=webkit keeps WebKit's own choice whatever the renderer
  // (to compare the two paths, or to work round a fault of one).
  const char* forced = g_getenv("VELMORA_RENDER_PATH");
  if (forced && std::string_view(forced) == "webkit") return chosen = render_path::webkit_default;
  const std::string renderer = default_gl_renderer();
  // Without any GL the web views paint on the CPU already; saying so spares
  // WebKit its own attempt.
  if (!renderer.empty() && !is_software_renderer(renderer)) {
    core::log_info("velmora::shell", "GL renderer \"" + renderer + "\": pages painted by the GPU");
    return chosen = render_path::webkit_default;
  }
  // Read by the web processes when they start (canvases, such as the charts',
  // are then drawn on the CPU too); a value the user set stands.
  g_setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", FALSE);
  // The windows then only show pictures painted on the CPU: GTK draws them with
  // cairo, sparing this process a software GL stack of its own (about 110 MiB).
  // GTK reads it when it makes its first renderer, which comes with the first
  // window, after this; a value the user set stands here too.
  g_setenv("GSK_RENDERER", "cairo", FALSE);
  core::log_info("velmora::shell",
                 "GL renderer \"" + (renderer.empty() ? std::string("none") : renderer) +
                     "\" is a software one: pages painted on the CPU, without compositing, "
                     "windows drawn with cairo");
  return chosen = render_path::cpu_raster;
}

render_path current_render_path() {
  return chosen;
}

void apply_render_path(WebKitSettings* settings) {
  if (chosen == render_path::cpu_raster)
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

}  // namespace velmora::shell
