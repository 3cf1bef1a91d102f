#include "commands/picture/triangle_resize.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

namespace velmora::commands::picture {

namespace {

// One axis of the triangle filter for an old size n and a new size m: ratio = n / m
// and support = max(1, ratio) in 32-bit floating point; the window of output o runs
// from floor(c − support) to ceil(c + support), clamped, with c = (o + 0.5) × ratio.
struct axis_rule {
  std::uint32_t old_size;
  float ratio;
  float support;

  axis_rule(std::uint32_t n, std::uint32_t m)
      : old_size(n),
        ratio(static_cast<float>(n) / static_cast<float>(m)),
        support(ratio < 1.0f ? 1.0f : ratio) {}

  void window(std::uint32_t o, std::uint32_t& left, std::uint32_t& count) const {
    const float centre = (static_cast<float>(o) + 0.5f) * ratio;
    const std::int64_t last = std::int64_t{old_size} - 1;
    const std::int64_t l =
        std::clamp<std::int64_t>(static_cast<std::int64_t>(std::floor(centre - support)), 0, last);
    const std::int64_t r = std::clamp<std::int64_t>(
        static_cast<std::int64_t>(std::ceil(centre + support)), l + 1, old_size);
    left = static_cast<std::uint32_t>(l);
    count = static_cast<std::uint32_t>(r - l);
  }

  // The kernel's value for input j, before normalising; the kernel treats the centre
  // of a pixel as 0, hence the half-pixel shift.
  float raw(std::uint32_t o, std::uint32_t j) const {
    const float centre = (static_cast<float>(o) + 0.5f) * ratio - 0.5f;
    const float x = std::fabs((static_cast<float>(j) - centre) / support);
    return x < 1.0f ? 1.0f - x : 0.0f;
  }

  // The sum of the raw weights of a window, added in ascending order.
  float sum(std::uint32_t o, std::uint32_t left, std::uint32_t count) const {
    float total = 0.0f;
    for (std::uint32_t k = 0; k < count; ++k) total += raw(o, left + k);
    return total;
  }
};

}  // namespace

axis_weights triangle_weights(std::uint32_t old_size, std::uint32_t new_size) {
  axis_weights axis;
  axis.left.resize(new_size);
  axis.count.resize(new_size);
  const axis_rule rule(old_size, new_size);
  for (std::uint32_t o = 0; o < new_size; ++o) {
    rule.window(o, axis.left[o], axis.count[o]);
    axis.taps = std::max(axis.taps, axis.count[o]);
  }
  axis.weights.assign(std::size_t{new_size} * axis.taps, 0.0f);
  for (std::uint32_t o = 0; o < new_size; ++o) {
    float* w = axis.weights.data() + std::size_t{o} * axis.taps;
    const float sum = rule.sum(o, axis.left[o], axis.count[o]);
    for (std::uint32_t k = 0; k < axis.count[o]; ++k) w[k] = rule.raw(o, axis.left[o] + k) / sum;
  }
  return axis;
}

namespace {

constexpr int lanes = 8;  // rows filtered side by side by the block kernel

// acc[k] += src[k] × w for k < n, in blocks of fixed width that the compiler turns
// into vector instructions; every element keeps its own order of additions.
inline void add_scaled(float* __restrict acc, const float* __restrict src, float w, std::size_t n) {
  std::size_t k = 0;
  for (; k + 16 <= n; k += 16) {
    for (int l = 0; l < 16; ++l) acc[k + l] += src[k + l] * w;
  }
  for (; k < n; ++k) acc[k] += src[k] * w;
}

template <typename T>
inline T to_sample(float v) {
  if constexpr (std::is_same_v<T, float>) {
    return v;  // floating-point samples keep their values, high dynamic range included
  } else {
    constexpr float top = static_cast<float>(std::numeric_limits<T>::max());
    v = v < 0.0f ? 0.0f : (v > top ? top : v);
    // Exact half-away-from-zero rounding: the double sum cannot round up early.
    return static_cast<T>(static_cast<double>(v) + 0.5);
  }
}

// Interleaves eight float rows of n samples: block[k × 8 + lane] = rows[lane][k].
// With SSE2 (every x86-64) this runs as 4 × 4 transposes of whole vectors.
void to_block(const float* const* rows, std::size_t n, float* __restrict block) {
  std::size_t k = 0;
#if defined(__SSE2__)
  for (; k + 4 <= n; k += 4) {
    __m128 a0 = _mm_loadu_ps(rows[0] + k), a1 = _mm_loadu_ps(rows[1] + k);
    __m128 a2 = _mm_loadu_ps(rows[2] + k), a3 = _mm_loadu_ps(rows[3] + k);
    __m128 b0 = _mm_loadu_ps(rows[4] + k), b1 = _mm_loadu_ps(rows[5] + k);
    __m128 b2 = _mm_loadu_ps(rows[6] + k), b3 = _mm_loadu_ps(rows[7] + k);
    _MM_TRANSPOSE4_PS(a0, a1, a2, a3);
    _MM_TRANSPOSE4_PS(b0, b1, b2, b3);
    float* out = block + k * lanes;
    _mm_storeu_ps(out, a0), _mm_storeu_ps(out + 4, b0);
    _mm_storeu_ps(out + 8, a1), _mm_storeu_ps(out + 12, b1);
    _mm_storeu_ps(out + 16, a2), _mm_storeu_ps(out + 20, b2);
    _mm_storeu_ps(out + 24, a3), _mm_storeu_ps(out + 28, b3);
  }
#endif
  for (; k < n; ++k) {
    for (int l = 0; l < lanes; ++l) block[k * lanes + l] = rows[l][k];
  }
}

// One decoded row as floats.
template <typename S>
void to_floats(const S* row, std::size_t n, float* __restrict out) {
  std::size_t k = 0;
  for (; k + 16 <= n; k += 16) {
    for (int l = 0; l < 16; ++l) out[k + l] = static_cast<float>(row[k + l]);
  }
  for (; k < n; ++k) out[k] = static_cast<float>(row[k]);
}

// For each output index o of the axis, the eight lanes' weighted sums of the block's
// pixels left … left + count − 1, handed to emit(o, sums[C][8]). With `reversed`, the
// block holds its `pixels` pixels in the opposite order (a turned picture's row read
// from its end), so input i is block pixel pixels − 1 − i; the sums still run in
// ascending order of i.
template <int C, typename Emit>
void filter_block(const float* __restrict block, const axis_weights& axis, bool reversed,
                  std::uint32_t pixels, Emit&& emit) {
  const auto outputs = static_cast<std::uint32_t>(axis.left.size());
  const std::ptrdiff_t step = reversed ? -C * lanes : C * lanes;
  for (std::uint32_t o = 0; o < outputs; ++o) {
    alignas(32) float sums[C][lanes] = {};
    const float* w = axis.of(o);
    const std::uint32_t first = reversed ? pixels - 1 - axis.left[o] : axis.left[o];
    const float* p = block + std::size_t{first} * C * lanes;
    for (std::uint32_t k = 0; k < axis.count[o]; ++k, p += step) {
      const float wk = w[k];
      for (int c = 0; c < C; ++c) {
        for (int l = 0; l < lanes; ++l) sums[c][l] += p[c * lanes + l] * wk;
      }
    }
    emit(o, sums);
  }
}

}  // namespace

class triangle_resize::engine {
 public:
  virtual ~engine() = default;
  virtual void push_row(const std::uint8_t* row) = 0;
  virtual image finish() = 0;
};

namespace {

// The most outputs of an axis whose windows hold one same input.
std::uint32_t most_open(const axis_weights& axis, std::uint32_t inputs) {
  const std::size_t outputs = axis.left.size();
  std::size_t low = 0, high = 0, most = 0;
  for (std::uint32_t r = 0; r < inputs; ++r) {
    while (high < outputs && axis.left[high] <= r) ++high;
    while (low < high && axis.left[low] + axis.count[low] <= r) ++low;
    most = std::max(most, high - low);
  }
  return static_cast<std::uint32_t>(most);
}

template <typename T, int C>
class engine_for final : public triangle_resize::engine {
 public:
  engine_for(const layout& source, int quarter_turns, size2 target)
      : m_source(source), m_turns(quarter_turns & 3), m_target(target) {
    m_quarter = m_turns == 1 || m_turns == 3;
    // Width and height of the turned picture.
    m_turned = m_quarter ? size2{source.height, source.width} : size2{source.width, source.height};
    m_vertical = triangle_weights(m_turned.height, target.height);
    m_horizontal = triangle_weights(m_turned.width, target.width);
    layout out_shape = source;
    out_shape.width = target.width;
    out_shape.height = target.height;
    m_out = image::blank(out_shape);
    if (m_quarter) {
      m_block.resize(std::size_t{source.width} * C * lanes);
      m_block_rows.resize(std::size_t{lanes} * source.width * C);
      m_stride = std::size_t{target.height} * C;
      m_ring_size = m_horizontal.taps + 2 * lanes;
      m_sums.resize(m_stride);
      m_next_column = m_turns == 1 ? std::int64_t{target.width} - 1 : 0;
    } else {
      m_stride = std::size_t{m_turned.width} * C;
      m_float_row.resize(m_stride);
      m_ring_size = m_turns == 2 ? 1 : most_open(m_vertical, m_turned.height) + lanes + 1;
      m_block.resize(m_stride * lanes);
      if (m_turns == 2) {
        m_inputs_size = m_vertical.taps + 1;
        m_inputs.resize(std::size_t{m_inputs_size} * m_stride);
        m_pending.resize(std::size_t{lanes} * m_stride);
        m_next_output = std::int64_t{target.height} - 1;
      }
    }
    m_ring.resize(std::size_t{m_ring_size} * m_stride);
  }

  void push_row(const std::uint8_t* bytes) override {
    const T* row = reinterpret_cast<const T*>(bytes);
    const std::size_t samples = std::size_t{m_source.width} * C;
    if (m_quarter) {
      if (m_in_block == 0) m_block_first = m_next_row;
      to_floats(row, samples, m_block_rows.data() + static_cast<std::size_t>(m_in_block) * samples);
      ++m_next_row;
      if (++m_in_block == lanes) flush_block();
      return;
    }
    if (m_turns == 2) {
      to_floats(row, samples, input_row(m_next_row++));
      pull_rows();
      return;
    }
    ++m_next_row;
    to_floats(row, samples, m_float_row.data());
    accumulate_row();
  }

  image finish() override {
    if (m_quarter) {
      flush_block();
    } else {
      if (m_turns == 2) {
        emit_pending();
      } else {
        emit_rows(m_target.height - m_emitted);
      }
    }
    return std::move(m_out);
  }

 private:
  // Rows mode without a turn. The vertical pass adds each decoded row, as it comes,
  // into the intermediate rows whose window holds it; an intermediate row whose window
  // is complete goes through the horizontal pass, eight at a time, and its slot in the
  // ring is used again.
  float* ring_row(std::size_t index) { return m_ring.data() + (index % m_ring_size) * m_stride; }

  void accumulate_row() {
    const std::uint32_t r = m_accumulated++;
    while (m_first_open < m_target.height &&
           m_vertical.left[m_first_open] + m_vertical.count[m_first_open] <= r) {
      ++m_first_open;
    }
    for (std::uint32_t y = m_first_open; y < m_target.height && m_vertical.left[y] <= r; ++y) {
      float* acc = ring_row(y);
      if (r == m_vertical.left[y]) std::fill(acc, acc + m_stride, 0.0f);
      add_scaled(acc, m_float_row.data(), m_vertical.of(y)[r - m_vertical.left[y]], m_stride);
    }
    while (m_complete < m_target.height &&
           m_vertical.left[m_complete] + m_vertical.count[m_complete] <= r + 1) {
      ++m_complete;
    }
    while (m_complete - m_emitted >= static_cast<std::uint32_t>(lanes)) emit_rows(lanes);
  }

  void emit_rows(std::uint32_t count_rows) {
    if (count_rows == 0) return;
    const float* rows[lanes];
    std::uint32_t ys[lanes];
    for (std::uint32_t l = 0; l < count_rows; ++l) {
      ys[l] = m_emitted + l;
      rows[l] = ring_row(ys[l]);
    }
    emit_block(rows, ys, static_cast<int>(count_rows));
    m_emitted += count_rows;
  }

  // Rows mode with a half turn. Turned row j is decoded row H − 1 − j, and each output
  // sums its turned rows in ascending order, so it starts from the latest decoded row
  // of its window: it is computed once that row has come, from a small ring of the
  // latest decoded rows, and the outputs appear from the bottom up. Each row keeps its
  // decoded pixel order: the intermediate row holds the turned row mirrored, with the
  // very same values, and the horizontal pass reads it from its end.
  float* input_row(std::size_t index) {
    return m_inputs.data() + (index % m_inputs_size) * m_stride;
  }

  void pull_rows() {
    const std::uint32_t arrived = m_next_row;
    while (m_next_output >= 0) {
      const auto y = static_cast<std::uint32_t>(m_next_output);
      const std::uint32_t latest = m_source.height - 1 - m_vertical.left[y];
      if (latest >= arrived) break;
      float* acc = m_pending.data() + static_cast<std::size_t>(m_pending_count) * m_stride;
      std::fill(acc, acc + m_stride, 0.0f);
      const float* w = m_vertical.of(y);
      for (std::uint32_t k = 0; k < m_vertical.count[y]; ++k) {
        add_scaled(acc, input_row(latest - k), w[k], m_stride);
      }
      m_pending_ys[m_pending_count] = y;
      --m_next_output;
      if (++m_pending_count == lanes) emit_pending();
    }
  }

  void emit_pending() {
    if (m_pending_count == 0) return;
    const float* rows[lanes];
    for (int l = 0; l < m_pending_count; ++l)
      rows[l] = m_pending.data() + static_cast<std::size_t>(l) * m_stride;
    emit_block(rows, m_pending_ys, m_pending_count);
    m_pending_count = 0;
  }

  // Horizontal pass of up to eight complete intermediate rows into output rows ys.
  void emit_block(const float* given[lanes], const std::uint32_t ys[lanes], int count) {
    const float* rows[lanes];
    for (int l = 0; l < lanes; ++l) rows[l] = given[std::min(l, count - 1)];
    to_block(rows, m_stride, m_block.data());
    filter_block<C>(m_block.data(), m_horizontal, m_turns == 2, m_turned.width,
                    [&](std::uint32_t x, const float(&sums)[C][lanes]) {
                      for (int l = 0; l < count; ++l) {
                        T* px = reinterpret_cast<T*>(m_out.row(ys[l])) + std::size_t{x} * C;
                        for (int c = 0; c < C; ++c) px[c] = to_sample<T>(sums[c][l]);
                      }
                    });
  }

  // Columns mode (a quarter turn). The turned picture's rows are the decoded
  // columns, so its vertical pass runs along eight decoded rows at a time, and each
  // decoded row becomes one column of the intermediate, kept as a row of the ring.
  // An output column whose window of intermediate columns has fully arrived goes
  // through the horizontal pass at once.
  void flush_block() {
    if (m_in_block == 0) return;
    const std::size_t samples = std::size_t{m_source.width} * C;
    const float* rows[lanes];
    for (int l = 0; l < lanes; ++l)
      rows[l] = m_block_rows.data() + std::min(l, m_in_block - 1) * samples;
    to_block(rows, samples, m_block.data());
    float* column[lanes];
    for (int l = 0; l < m_in_block; ++l) {
      const std::uint32_t r = m_block_first + static_cast<std::uint32_t>(l);
      const std::uint32_t x = m_turns == 1 ? m_source.height - 1 - r : r;  // turned column of row r
      column[l] = ring_row(x);
    }
    const int count = m_in_block;
    filter_block<C>(m_block.data(), m_vertical, m_turns == 3, m_source.width,
                    [&](std::uint32_t y, const float(&sums)[C][lanes]) {
                      for (int l = 0; l < count; ++l) {
                        float* at = column[l] + std::size_t{y} * C;
                        for (int c = 0; c < C; ++c) at[c] = sums[c][l];
                      }
                    });
    m_in_block = 0;
    drain_columns();
  }

  void drain_columns() {
    const std::uint32_t arrived = m_next_row;
    if (m_turns == 3) {
      // Column x is decoded row x: columns 0 … arrived − 1 are here.
      while (m_next_column < m_target.width) {
        const auto x = static_cast<std::uint32_t>(m_next_column);
        if (m_horizontal.left[x] + m_horizontal.count[x] > arrived) break;
        emit_column(x);
        ++m_next_column;
      }
    } else {
      // Column x is decoded row H − 1 − x: columns H − arrived … H − 1 are here.
      while (m_next_column >= 0) {
        const auto x = static_cast<std::uint32_t>(m_next_column);
        if (std::uint64_t{m_horizontal.left[x]} + arrived < m_source.height) break;
        emit_column(x);
        --m_next_column;
      }
    }
  }

  void emit_column(std::uint32_t x) {
    std::fill(m_sums.begin(), m_sums.end(), 0.0f);
    const float* w = m_horizontal.of(x);
    for (std::uint32_t k = 0; k < m_horizontal.count[x]; ++k) {
      add_scaled(m_sums.data(), ring_row(m_horizontal.left[x] + k), w[k], m_stride);
    }
    for (std::uint32_t y = 0; y < m_target.height; ++y) {
      T* px = reinterpret_cast<T*>(m_out.row(y)) + std::size_t{x} * C;
      for (int c = 0; c < C; ++c) px[c] = to_sample<T>(m_sums[std::size_t{y} * C + c]);
    }
  }

  layout m_source;
  int m_turns;
  size2 m_target;
  bool m_quarter = false;
  size2 m_turned;
  axis_weights m_vertical;
  axis_weights m_horizontal;
  image m_out;
  std::uint32_t m_next_row = 0;
  std::size_t m_stride = 0;  // floats per intermediate row (rows mode) or column (columns mode)
  std::uint32_t m_ring_size = 1;
  std::vector<float> m_ring;
  std::vector<float> m_block;

  // Rows mode.
  std::vector<float> m_float_row;
  std::vector<float> m_inputs;  // half turn: the latest decoded rows
  std::uint32_t m_inputs_size = 1;
  std::vector<float> m_pending;  // half turn: finished intermediate rows, up to eight
  std::uint32_t m_pending_ys[lanes] = {};
  int m_pending_count = 0;
  std::int64_t m_next_output = 0;
  std::uint32_t m_accumulated = 0;
  std::uint32_t m_first_open = 0;
  std::uint32_t m_complete = 0;
  std::uint32_t m_emitted = 0;

  // Columns mode.
  std::vector<float> m_block_rows;  // the block's decoded rows as floats
  int m_in_block = 0;
  std::uint32_t m_block_first = 0;
  std::vector<float> m_sums;
  std::int64_t m_next_column = 0;
};

// Rows mode without a turn, for pictures so wide that the block engine's float rows
// would take too much memory. The decoded rows of the open vertical windows are kept
// as they came (no wider than the picture itself); once the window of an output row
// is complete, that row is computed in bands of columns: the vertical sums of a band,
// then the band's share of each horizontal sum, carried from band to band. The
// weights are worked out as they are needed from the same rule as the table. Every
// sum takes the same products in the same order as the block engine, so the values
// are the same to the bit; only slower.
template <typename T>
class banded_engine final : public triangle_resize::engine {
 public:
  static constexpr std::uint32_t band = 2048;  // columns per band

  banded_engine(const layout& source, size2 target)
      : m_source(source),
        m_target(target),
        m_vertical(source.height, target.height),
        m_horizontal(source.width, target.width) {
    m_channels = source.channels;
    window_table(m_vertical, target.height, m_v);
    window_table(m_horizontal, target.width, m_h);
    for (const auto& w : m_v) m_ring_rows = std::max(m_ring_rows, w.count);
    m_row_bytes = source.row_bytes();
    // Left uninitialised: only the rows that come are ever touched.
    m_ring.reset(new std::uint8_t[std::size_t{m_ring_rows} * m_row_bytes]);
    m_mid.resize(std::size_t{band} * m_channels);
    m_sums.resize(std::size_t{target.width} * m_channels);
    layout out_shape = source;
    out_shape.width = target.width;
    out_shape.height = target.height;
    m_out = image::blank(out_shape);
  }

  void push_row(const std::uint8_t* row) override {
    if (m_next_row >= m_source.height) return;
    std::memcpy(ring_row(m_next_row), row, m_row_bytes);
    ++m_next_row;
    while (m_next_output < m_target.height &&
           m_v[m_next_output].left + m_v[m_next_output].count <= m_next_row) {
      compute_row(m_next_output++);
    }
  }

  image finish() override { return std::move(m_out); }

 private:
  struct window {
    std::uint32_t left = 0;
    std::uint32_t count = 0;
    float sum = 0.0f;
  };

  static void window_table(const axis_rule& rule, std::uint32_t outputs, std::vector<window>& out) {
    out.resize(outputs);
    for (std::uint32_t o = 0; o < outputs; ++o) {
      rule.window(o, out[o].left, out[o].count);
      out[o].sum = rule.sum(o, out[o].left, out[o].count);
    }
  }

  std::uint8_t* ring_row(std::uint32_t r) {
    return m_ring.get() + std::size_t{r % m_ring_rows} * m_row_bytes;
  }

  void compute_row(std::uint32_t y) {
    const window& v = m_v[y];
    const std::uint32_t width = m_source.width;
    const std::size_t channels = m_channels;
    std::fill(m_sums.begin(), m_sums.end(), 0.0f);
    std::uint32_t first = 0;  // the first output whose window may reach the band
    for (std::uint32_t c0 = 0; c0 < width; c0 += band) {
      const std::uint32_t n = std::min(band, width - c0);
      const std::size_t samples = std::size_t{n} * channels;
      std::fill(m_mid.begin(), m_mid.begin() + samples, 0.0f);
      for (std::uint32_t k = 0; k < v.count; ++k) {
        const float w = m_vertical.raw(y, v.left + k) / v.sum;
        const T* in = reinterpret_cast<const T*>(ring_row(v.left + k)) + std::size_t{c0} * channels;
        for (std::size_t i = 0; i < samples; ++i) m_mid[i] += static_cast<float>(in[i]) * w;
      }
      while (first < m_target.width && m_h[first].left + m_h[first].count <= c0) ++first;
      for (std::uint32_t x = first; x < m_target.width && m_h[x].left < c0 + n; ++x) {
        const window& h = m_h[x];
        const std::uint32_t from = std::max(h.left, c0), to = std::min(h.left + h.count, c0 + n);
        float* sum = m_sums.data() + std::size_t{x} * channels;
        for (std::uint32_t j = from; j < to; ++j) {
          const float wk = m_horizontal.raw(x, j) / h.sum;
          const float* p = m_mid.data() + std::size_t{j - c0} * channels;
          for (std::size_t c = 0; c < channels; ++c) sum[c] += p[c] * wk;
        }
      }
    }
    T* out = reinterpret_cast<T*>(m_out.row(y));
    for (std::size_t i = 0; i < m_sums.size(); ++i) out[i] = to_sample<T>(m_sums[i]);
  }

  layout m_source;
  size2 m_target;
  axis_rule m_vertical;
  axis_rule m_horizontal;
  std::uint8_t m_channels = 1;
  std::vector<window> m_v;
  std::vector<window> m_h;
  std::uint32_t m_ring_rows = 1;
  std::size_t m_row_bytes = 0;
  std::unique_ptr<std::uint8_t[]> m_ring;
  std::vector<float> m_mid;
  std::vector<float> m_sums;
  image m_out;
  std::uint32_t m_next_row = 0;
  std::uint32_t m_next_output = 0;
};

// What the block engine would hold for its float rows and weight tables, from the
// sizes alone (the tables are not made to find it out). Its ring holds the rows
// whose vertical windows are open at once: windows of 2 × support + 2 inputs,
// outputs `ratio` inputs apart.
std::uint64_t block_engine_bytes(const layout& source, size2 target) {
  const axis_rule vertical(source.height, target.height);
  const axis_rule horizontal(source.width, target.width);
  const auto taps = [](const axis_rule& rule) {
    return static_cast<std::uint64_t>(2 * std::ceil(rule.support) + 2);
  };
  const auto open =
      static_cast<std::uint64_t>(std::ceil((2 * vertical.support + 2) / vertical.ratio) + 1);
  const std::uint64_t row_floats = std::uint64_t{source.width} * source.channels;
  return 4 * (row_floats * (open + 2 * lanes + 2) + std::uint64_t{target.height} * taps(vertical) +
              std::uint64_t{target.width} * taps(horizontal));
}

template <typename T>
std::unique_ptr<triangle_resize::engine> make_for_type(const layout& source, int turns,
                                                       size2 target, std::uint64_t work_budget) {
  // The turned forms serve JPEG only, at most 65,535 pixels a side, so their rows
  // stay small; a wide picture without a turn goes in bands.
  if ((turns & 3) == 0 && block_engine_bytes(source, target) > work_budget)
    return std::make_unique<banded_engine<T>>(source, target);
  switch (source.channels) {
    case 1:
      return std::make_unique<engine_for<T, 1>>(source, turns, target);
    case 2:
      return std::make_unique<engine_for<T, 2>>(source, turns, target);
    case 3:
      return std::make_unique<engine_for<T, 3>>(source, turns, target);
    default:
      return std::make_unique<engine_for<T, 4>>(source, turns, target);
  }
}

}  // namespace

triangle_resize::triangle_resize(const layout& source, int quarter_turns, size2 target,
                                 std::uint64_t work_budget) {
  switch (source.type) {
    case sample_type::u8:
      m_engine = make_for_type<std::uint8_t>(source, quarter_turns, target, work_budget);
      break;
    case sample_type::u16:
      m_engine = make_for_type<std::uint16_t>(source, quarter_turns, target, work_budget);
      break;
    case sample_type::f32:
      m_engine = make_for_type<float>(source, quarter_turns, target, work_budget);
      break;
  }
}

triangle_resize::~triangle_resize() = default;
triangle_resize::triangle_resize(triangle_resize&&) noexcept = default;
triangle_resize& triangle_resize::operator=(triangle_resize&&) noexcept = default;

void triangle_resize::push_row(const std::uint8_t* row) {
  m_engine->push_row(row);
}

image triangle_resize::finish() {
  return m_engine->finish();
}

image turn_and_resize(const image& source, int quarter_turns, size2 target,
                      std::uint64_t work_budget) {
  triangle_resize resize(source.shape, quarter_turns, target, work_budget);
  for (std::uint32_t y = 0; y < source.shape.height; ++y) resize.push_row(source.row(y));
  return resize.finish();
}

}  // namespace velmora::commands::picture
