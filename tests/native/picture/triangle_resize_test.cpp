// The triangle resampler: hand-computed weights on small cases, and the fused
// turn-and-resample against a plain transcription of the rules (turn the whole
// picture, vertical pass into a four-channel float picture, horizontal pass,
// clamp and round), which must agree to the last bit.
#include "commands/picture/triangle_resize.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "commands/picture/geometry.hpp"

namespace velmora::tests {
namespace {

using namespace commands::picture;

TEST(triangle_weights, match_hand_computed_values) {
  // 4 → 2: ratio 2, support 2. Output 0: centre 1, inputs 0 … 2 at distances
  // 0.5, 0.5, 1.5 from 0.5 → raw 0.75, 0.75, 0.25 → 3/7, 3/7, 1/7.
  // Output 1: centre 3, inputs 1 … 3 → 1/7, 3/7, 3/7.
  const auto four_to_two = triangle_weights(4, 2);
  // The window of output 0 would run from 1 - 2 = -1 to 1 + 2 = 3 and is cut to inputs 0 to 2;
  // that of output 1 runs from 1 to 5 and is cut at 4. Each therefore keeps three inputs.
  ASSERT_EQ(four_to_two.left, (std::vector<std::uint32_t>{0, 1}));
  ASSERT_EQ(four_to_two.count, (std::vector<std::uint32_t>{3, 3}));
  const float expected_42[2][3] = {{3 / 7.f, 3 / 7.f, 1 / 7.f}, {1 / 7.f, 3 / 7.f, 3 / 7.f}};
  for (int o = 0; o < 2; ++o) {
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(four_to_two.of(o)[k], expected_42[o][k], 1e-6);
  }
  // 5 → 2: ratio 2.5. Output 0: centre 1.25, inputs 0 … 3 → raw 0.7, 0.9, 0.5, 0.1
  // (sum 2.2); output 1: centre 3.75, inputs 1 … 4 → 0.1, 0.5, 0.9, 0.7.
  const auto five_to_two = triangle_weights(5, 2);
  // Here output 0 spans -1.25 to 3.75, rounded outwards and cut to inputs 0 to 3, and output 1
  // spans 1.25 to 6.25, cut to inputs 1 to 4.
  ASSERT_EQ(five_to_two.left, (std::vector<std::uint32_t>{0, 1}));
  ASSERT_EQ(five_to_two.count, (std::vector<std::uint32_t>{4, 4}));
  const float expected_52[2][4] = {{7 / 22.f, 9 / 22.f, 5 / 22.f, 1 / 22.f},
                                   {1 / 22.f, 5 / 22.f, 9 / 22.f, 7 / 22.f}};
  for (int o = 0; o < 2; ++o) {
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(five_to_two.of(o)[k], expected_52[o][k], 1e-6);
  }
  // Same size: each output takes its own input (its neighbours get weight 0).
  const auto same = triangle_weights(3, 3);
  // Weights are indexed from the window's left end, not from input 0. Output 1 starts at input 0,
  // so its own input is at index 1; output 2 starts at input 1.
  EXPECT_EQ(same.left, (std::vector<std::uint32_t>{0, 0, 1}));
  EXPECT_FLOAT_EQ(same.of(1)[1], 1.0f);
  EXPECT_FLOAT_EQ(same.of(1)[0], 0.0f);
}

TEST(triangle_resize, hand_computed_pixels) {
  // A 4 × 1 grey row 0, 70, 140, 210 to 2 × 1: 70·3/7 + 140/7 = 50 and
  // 70/7 + 140·3/7 + 210·3/7 = 160.
  image row = image::blank({4, 1, 1, sample_type::u8});
  const std::uint8_t values[] = {0, 70, 140, 210};
  std::memcpy(row.data.data(), values, 4);
  // The target size is that of the turned picture, as the 1 × 2 target below shows. The height
  // stays 1 here, so the vertical pass has a single weight of 1 and changes nothing.
  const image out = turn_and_resize(row, 0, {2, 1});
  EXPECT_EQ(out.data, (std::vector<std::uint8_t>{50, 160}));
  // The same row turned a quarter is a 1 × 4 column; shrunk to 1 × 2 it gives the
  // same values from top to bottom.
  const image column = turn_and_resize(row, 1, {1, 2});
  EXPECT_EQ(column.data, (std::vector<std::uint8_t>{50, 160}));
}

// --- a plain transcription of the rules -----------------------------------------

template <typename T>
float sample_at(const image& p, std::uint32_t x, std::uint32_t y, int c) {
  T v;
  // Copying the bytes avoids any alignment demand on the row. Integer samples keep their own
  // scale, so an 8-bit 255 becomes 255.0 and not 1.0.
  std::memcpy(&v, p.row(y) + (std::size_t{x} * p.shape.channels + c) * sizeof(T), sizeof(T));
  return static_cast<float>(v);
}

// Turns are clockwise quarter turns from 0 to 3, and larger counts are not reduced. With one turn,
// pixel (3, 0) of a 4 × 1 row lands at (0, 3), the bottom of a 1 × 4 column; with three turns it
// lands at the top.
image plain_turn(const image& p, int turns) {
  const std::uint32_t w = p.shape.width, h = p.shape.height;
  layout shape = p.shape;
  if (turns % 2) std::swap(shape.width, shape.height);
  image out = image::blank(shape);
  const std::size_t px = p.shape.pixel_bytes();
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint32_t nx = x, ny = y;
      if (turns == 1) nx = h - 1 - y, ny = x;
      if (turns == 2) nx = w - 1 - x, ny = h - 1 - y;
      if (turns == 3) nx = y, ny = w - 1 - x;
      // Whole pixels are moved as bytes, so one function serves every sample type.
      std::memcpy(out.row(ny) + nx * px, p.row(y) + x * px, px);
    }
  }
  return out;
}

// The inputs of one output, as the half-open range from left to right; weights[k] belongs to input
// left + k. The bounds are signed because a window near the edge starts below 0 before it is
// clamped.
struct plain_window {
  std::int64_t left, right;
  std::vector<float> weights;
};

// Computes the window of output i when n inputs become m outputs. The arithmetic stays in float
// and in this order, because the comparison is bit for bit and another order could round
// differently.
plain_window window_for(std::uint32_t n, std::uint32_t m, std::uint32_t i) {
  const float ratio = float(n) / float(m);
  // When shrinking, the triangle widens with the ratio so that no input is skipped; when
  // enlarging, it keeps a half-width of one input.
  const float support = std::max(1.0f, ratio);
  float c = (float(i) + 0.5f) * ratio;
  plain_window w;
  w.left = std::clamp<std::int64_t>(std::int64_t(std::floor(c - support)), 0, n - 1);
  // The lower bound of left + 1 guarantees at least one input per output.
  w.right = std::clamp<std::int64_t>(std::int64_t(std::ceil(c + support)), w.left + 1, n);
  // The range was found with pixel j covering j to j + 1; the weights measure from pixel centres,
  // so the centre moves by half a pixel only now. For 5 → 2, output 0 goes from 1.25 to 0.75, and
  // input 0 gets 1 - 0.75 / 2.5 = 0.7.
  c -= 0.5f;
  float sum = 0;
  for (std::int64_t j = w.left; j < w.right; ++j) {
    const float x = std::abs((float(j) - c) / support);
    // Inputs outside the triangle stay in the list with weight 0, so that positions keep matching
    // left + k.
    w.weights.push_back(x < 1 ? 1 - x : 0);
    sum += w.weights.back();
  }
  // Dividing by the sum keeps flat areas at their value even where the edge cuts the window: 0.75,
  // 0.75 and 0.25 are divided by 1.75.
  for (float& v : w.weights) v /= sum;
  return w;
}

// The reference result: turn first, then resample columns, then rows. T must match the source's
// sample type, since samples are read and written by its size.
template <typename T>
image plain_resize(const image& source, int turns, size2 target) {
  const image p = plain_turn(source, turns);
  const std::uint32_t w = p.shape.width, h = p.shape.height;
  const int channels = p.shape.channels;
  const float top = std::is_same_v<T, float> ? 1.0f : float(std::numeric_limits<T>::max());
  // Vertical pass into RGBA floats; missing channels hold the channel maximum.
  std::vector<float> mid(std::size_t{w} * target.height * 4);
  for (std::uint32_t y = 0; y < target.height; ++y) {
    // The window depends only on the output row, so all columns of that row share it.
    const auto win = window_for(h, target.height, y);
    for (std::uint32_t x = 0; x < w; ++x) {
      float t[4] = {0, 0, 0, 0};
      for (std::int64_t j = win.left; j < win.right; ++j) {
        for (int c = 0; c < 4; ++c) {
          const float v = c < channels ? sample_at<T>(p, x, std::uint32_t(j), c) : top;
          t[c] += v * win.weights[j - win.left];
        }
      }
      // The intermediate values are neither clamped nor rounded, so integer pictures are rounded
      // just once, at the end.
      for (int c = 0; c < 4; ++c) mid[(std::size_t{y} * w + x) * 4 + c] = t[c];
    }
  }
  layout shape = p.shape;
  shape.width = target.width;
  shape.height = target.height;
  image out = image::blank(shape);
  for (std::uint32_t x = 0; x < target.width; ++x) {
    const auto win = window_for(w, target.width, x);
    for (std::uint32_t y = 0; y < target.height; ++y) {
      float t[4] = {0, 0, 0, 0};
      for (std::int64_t j = win.left; j < win.right; ++j) {
        for (int c = 0; c < 4; ++c)
          t[c] += mid[(std::size_t{y} * w + j) * 4 + c] * win.weights[j - win.left];
      }
      // Channels that were only filled in for the four-channel pass are dropped here.
      for (int c = 0; c < channels; ++c) {
        T v;
        if constexpr (std::is_same_v<T, float>) {
          // Float samples are stored as they are, so values above 1 survive.
          v = t[c];
        } else {
          // Clamping comes first because converting an out-of-range float to an integer is
          // undefined. Rounding matters too: a sum of 49.99999 must give 50, where a plain cast
          // would give 49.
          v = static_cast<T>(std::round(std::clamp(t[c], 0.0f, top)));
        }
        std::memcpy(out.row(y) + (std::size_t{x} * channels + c) * sizeof(T), &v, sizeof(T));
      }
    }
  }
  return out;
}

image noise(layout shape, unsigned seed) {
  image p = image::blank(shape);
  std::mt19937 random(seed);
  if (shape.type == sample_type::f32) {
    std::uniform_real_distribution<float> unit(0.0f, 4.0f);  // high dynamic range too
    // Floats are drawn as numbers, four bytes at a time, because random bytes could form NaN or
    // infinity.
    for (std::size_t i = 0; i < p.data.size(); i += 4) {
      const float v = unit(random);
      std::memcpy(&p.data[i], &v, 4);
    }
  } else {
    // Any byte pattern is a valid integer sample, so filling byte by byte also serves 16-bit
    // pictures.
    for (auto& b : p.data) b = static_cast<std::uint8_t>(random());
  }
  return p;
}

// One picture to resample; width and height are those before the turn.
struct oracle_case {
  std::uint32_t width, height;
  std::uint8_t channels;
  sample_type type;
  int turns;
};

// "1000x37_3ch_u8_turn1": the name a failure shows.
std::string case_name(const ::testing::TestParamInfo<oracle_case>& info) {
  const oracle_case& c = info.param;
  const char* type =
      c.type == sample_type::u8 ? "u8" : (c.type == sample_type::u16 ? "u16" : "f32");
  // GoogleTest wants parameter names that are unique and made of letters, digits and underscores,
  // so two cases must differ in at least one of these fields.
  return std::to_string(c.width) + "x" + std::to_string(c.height) + "_" +
         std::to_string(c.channels) + "ch_" + type + "_turn" + std::to_string(c.turns);
}

class fused_resize : public ::testing::TestWithParam<oracle_case> {};

TEST_P(fused_resize, equals_the_plain_rules_bit_for_bit) {
  const auto& c = GetParam();
  // The seed follows from the case itself, so a failing case gets the same picture when it is run
  // again.
  const image source = noise({c.width, c.height, c.channels, c.type}, c.width * 31 + c.turns);
  const auto box = shrink_box(c.width, c.height);
  ASSERT_TRUE(box);
  // The target is fitted to the size after the turn: 1000 × 37 with one turn is fitted as 37 ×
  // 1000.
  const size2 turned = c.turns % 2 ? size2{c.height, c.width} : size2{c.width, c.height};
  const size2 target = fit_into(turned, *box);
  const image fused = turn_and_resize(source, c.turns, target);
  image plain;
  switch (c.type) {
    case sample_type::u8:
      plain = plain_resize<std::uint8_t>(source, c.turns, target);
      break;
    case sample_type::u16:
      plain = plain_resize<std::uint16_t>(source, c.turns, target);
      break;
    case sample_type::f32:
      plain = plain_resize<float>(source, c.turns, target);
      break;
  }
  EXPECT_EQ(fused.shape.width, target.width);
  EXPECT_EQ(fused.shape.height, target.height);
  // Comparing inside EXPECT_TRUE keeps a failure from printing whole pixel buffers. The comparison
  // is on bytes, so float pictures must match exactly as well.
  EXPECT_TRUE(fused.data == plain.data) << "the fused resampler differs from the rules";
  if (c.turns == 0) {
    // With no memory to spare, the same picture goes through the banded engine.
    const image banded = turn_and_resize(source, 0, target, 0);
    EXPECT_TRUE(banded.data == plain.data) << "the banded resampler differs from the rules";
  }
}

// The cases cover one to four channels, all three sample types and all four turns, with some
// pictures only a few rows high. A new sample type also needs its own branch in the switch above.
INSTANTIATE_TEST_SUITE_P(
    shapes, fused_resize,
    ::testing::Values(
        oracle_case{1000, 37, 3, sample_type::u8, 0}, oracle_case{1000, 37, 3, sample_type::u8, 1},
        oracle_case{1000, 37, 3, sample_type::u8, 2}, oracle_case{1000, 37, 3, sample_type::u8, 3},
        oracle_case{2100, 29, 1, sample_type::u8, 1}, oracle_case{900, 650, 2, sample_type::u8, 3},
        oracle_case{901, 23, 4, sample_type::u8, 2}, oracle_case{1303, 19, 3, sample_type::u16, 0},
        oracle_case{1303, 19, 4, sample_type::u16, 1},
        oracle_case{1303, 19, 3, sample_type::f32, 3},
        oracle_case{1700, 300, 3, sample_type::u8, 0},
        oracle_case{1700, 300, 3, sample_type::u8, 2}, oracle_case{5000, 2, 3, sample_type::u8, 0},
        oracle_case{2481, 10, 3, sample_type::u8, 0}, oracle_case{4500, 7, 4, sample_type::u16, 0},
        oracle_case{6000, 5, 2, sample_type::f32, 0}),
    case_name);

}  // namespace
}  // namespace velmora::tests
