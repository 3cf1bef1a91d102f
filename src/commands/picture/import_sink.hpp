// The sink that a decoder feeds during an import: it decides from the decoded size
// whether the picture is shrunk, and then either resamples the rows as they come
// (turn included) or keeps the picture whole, turned as its rows come.
#pragma once

#include <memory>
#include <optional>

#include "commands/picture/geometry.hpp"
#include "commands/picture/picture.hpp"
#include "commands/picture/row_relay.hpp"
#include "commands/picture/triangle_resize.hpp"

namespace velmora::commands::picture {

class import_sink final : public row_sink {
 public:
  explicit import_sink(int quarter_turns) : m_turns(quarter_turns), m_whole(quarter_turns) {}

  result<void> start(const layout& shape) override;
  void take_row(const std::uint8_t* row) override;
  std::uint8_t* row_space() override;
  // The upright picture, shrunk when it was wider than 827 pixels.
  image finish();

 private:
  int m_turns;
  std::optional<triangle_resize> m_resize;
  std::optional<row_relay> m_relay;  // after m_resize: it stops feeding before m_resize goes
  image_collector m_whole;
};

}  // namespace velmora::commands::picture
