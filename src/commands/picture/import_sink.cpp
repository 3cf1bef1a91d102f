#include "commands/picture/import_sink.hpp"

#include <utility>

namespace velmora::commands::picture {

namespace {

// Rows longer than this are resampled on the decoder's thread: the helper's batches
// hold at least one row each, and such rows take long enough to hide the hand-over.
constexpr std::size_t relay_row_bytes = 4u << 20;

}  // namespace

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
  if (shape.row_bytes() <= relay_row_bytes) {
    m_relay.emplace(shape.row_bytes(),
                    [this](const std::uint8_t* row) { m_resize->push_row(row); });
  }
  return {};
}

void import_sink::take_row(const std::uint8_t* row) {
  if (m_relay) {
    m_relay->push(row);
  } else if (m_resize) {
    m_resize->push_row(row);
  } else {
    m_whole.take_row(row);
  }
}

std::uint8_t* import_sink::row_space() {
  if (m_relay) return m_relay->row_space();
  return m_resize ? nullptr : m_whole.row_space();
}

image import_sink::finish() {
  if (m_resize) {
    if (m_relay) m_relay->finish();
    return m_resize->finish();
  }
  return m_whole.take();  // turned as it came
}

}  // namespace velmora::commands::picture
