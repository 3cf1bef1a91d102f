#include "commands/picture/picture.hpp"

#include <cstring>

namespace velmora::commands::picture {

result<void> image_collector::start(const picture::layout& shape) {
  m_image = image::blank(shape);
  m_next_row = 0;
  return {};
}

void image_collector::take_row(const std::uint8_t* row) {
  if (m_next_row >= m_image.shape.height) return;
  std::uint8_t* into = m_image.row(m_next_row++);
  if (row != into) std::memcpy(into, row, m_image.shape.row_bytes());
}

std::uint8_t* image_collector::row_space() {
  return m_next_row < m_image.shape.height ? m_image.row(m_next_row) : nullptr;
}

result<void> deliver(const image& picture, row_sink& sink) {
  auto started = sink.start(picture.shape);
  if (!started) return started;
  for (std::uint32_t y = 0; y < picture.shape.height; ++y) sink.take_row(picture.row(y));
  return {};
}

}  // namespace velmora::commands::picture
