#include "config/window_icon.hpp"

#include <cstdint>

namespace velmora::app {
namespace generated {
// Drawn from config/icons/velmora.svg when the program is built, as the
// desktop's icons are (tools/render_icon.cpp).
extern const std::uint8_t window_icon_rgba[32 * 32 * 4];
}  // namespace generated

shell::window_icon default_window_icon() {
  return {generated::window_icon_rgba, 32, 32};
}

}  // namespace velmora::app
