#include "commands/picture/import_sink.hpp"

#include <utility>

namespace velmora::commands::picture {

result<void> import_sink::start(const layout& shape) {
  const auto box = shrink_box(shape.width, shape.height);
  if (!box) return m_whole.start(shape);
  // The box comes from the decoded size, also when a quarter turn follows.
  const bool quarter = m_turns == 1 || m_turns == 3;
  const size2 turned =
      quarter ? size2{shape.height, shape.width} : size2{shape.width, shape.height};
  const size2 target = fit_into(turned, *box);
  if (target == turned) return m_whole.start(shape);  // taken unchanged, then turned
  m_resize.emplace(shape, m_turns, target);
  m_relay.emplace(shape.row_bytes(), [this](const std::uint8_t* row) { m_resize->push_row(row); });
  return {};
}

void import_sink::take_row(const std::uint8_t* row) {
  if (m_relay) {
    m_relay->push(row);
  } else {
    m_whole.take_row(row);
  }
}

std::uint8_t* import_sink::row_space() {
  return m_relay ? m_relay->row_space() : m_whole.row_space();
}

image import_sink::finish() {
  if (m_resize) {
    m_relay->finish();
    return m_resize->finish();
  }
  return turn(m_whole.take(), m_turns);
}

}  // namespace velmora::commands::picture
