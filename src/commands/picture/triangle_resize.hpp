// The two-pass triangle resampler, fused with the quarter turn.
//
// The result is the one of turning the decoded picture first and then resampling
// it: a vertical pass (the height to the new height) into a floating-point
// intermediate, then a horizontal pass, each output the weighted sum of its inputs
// in ascending order, clamped and rounded half away from zero at the end. Doing the
// turn inside the passes lets the rows of a JPEG be consumed as they are decoded,
// whatever the turn, and no copy of the full picture, turned or not, is ever made:
// after a quarter turn the vertical pass of the turned picture runs along the
// decoded rows; after a half turn each output waits for the last decoded row of its
// window. Floating-point samples are neither clamped nor rounded. A picture too
// wide for the block engine's memory is done in bands of columns instead.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "commands/picture/geometry.hpp"
#include "commands/picture/picture.hpp"

namespace velmora::commands::picture {

// The triangle filter's inputs and normalised weights for each output index of one
// axis, precomputed once per pass in 32-bit floating point.
struct axis_weights {
  std::uint32_t taps = 0;  // the widest window; each output's weights start at o × taps
  std::vector<std::uint32_t> left;
  std::vector<std::uint32_t> count;
  std::vector<float> weights;

  const float* of(std::uint32_t output) const {
    return weights.data() + std::size_t{output} * taps;
  }
};

axis_weights triangle_weights(std::uint32_t old_size, std::uint32_t new_size);

// The most the fast block engine may hold for its float rows and weights; a wider
// picture is resampled in bands of columns, which hold no more than the rows of
// one vertical window as they were decoded.
inline constexpr std::uint64_t resize_work_budget = 64ull << 20;

class triangle_resize {
 public:
  // `source` is the decoded picture, `quarter_turns` the clockwise turn applied
  // before resampling, `target` the size of the result (after the turn).
  triangle_resize(const layout& source, int quarter_turns, size2 target,
                  std::uint64_t work_budget = resize_work_budget);
  ~triangle_resize();
  triangle_resize(triangle_resize&&) noexcept;
  triangle_resize& operator=(triangle_resize&&) noexcept;

  // The decoded rows, top to bottom, each `source.row_bytes()` long.
  void push_row(const std::uint8_t* row);
  image finish();

  class engine;

 private:
  std::unique_ptr<engine> m_engine;
};

// Turns and resamples a whole picture (the same values as feeding it row by row).
image turn_and_resize(const image& source, int quarter_turns, size2 target,
                      std::uint64_t work_budget = resize_work_budget);

}  // namespace velmora::commands::picture
