#pragma once

#include <webkit/webkit.h>

#include <string>
#include <string_view>

namespace velmora::shell {

// How the web views paint, chosen once per process from the GL renderer this
// display really gives. On a software renderer (llvmpipe and the like) WebKit's
// GPU compositing and rasterisation are a slow CPU path in disguise: the pages
// are then painted without compositing, on the CPU directly. A real GPU is left
// to WebKit's defaults.
enum class render_path { webkit_default, cpu_raster };

// True for the names Mesa and others give their software renderers.
bool is_software_renderer(std::string_view gl_renderer);

// The GL_RENDERER string of a context made on the default display, or empty
// when no GL context can be made there.
std::string default_gl_renderer();

// Decides the path from default_gl_renderer() and sets it up for the web
// processes started from now on. Call once, before the first web view.
render_path choose_render_path();

// The path chosen (webkit_default before any choice).
render_path current_render_path();

// Applies the chosen path to a new web view's settings.
void apply_render_path(WebKitSettings* settings);

}  // namespace velmora::shell
