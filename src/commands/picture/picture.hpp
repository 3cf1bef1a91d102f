// The in-memory picture that the import passes between decoders, the turn, the
// resampler and the encoders: interleaved samples, rows top to bottom, no padding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/result.hpp"

namespace velmora::commands::picture {

enum class sample_type : std::uint8_t { u8, u16, f32 };

inline std::size_t sample_bytes(sample_type type) {
  switch (type) {
    case sample_type::u8:
      return 1;
    case sample_type::u16:
      return 2;
    case sample_type::f32:
      return 4;
  }
  return 1;
}

// Width, height, channels (1 grey, 2 grey + alpha, 3 RGB, 4 RGBA) and sample type.
struct layout {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint8_t channels = 0;
  sample_type type = sample_type::u8;

  std::size_t pixel_bytes() const { return channels * sample_bytes(type); }
  // At most 2^32 × 16 bytes: no overflow in 64 bits.
  std::size_t row_bytes() const { return std::size_t{width} * pixel_bytes(); }
  // Saturates instead of wrapping, so a huge picture never passes a limit as a small one.
  std::uint64_t total_bytes() const {
    std::uint64_t total = 0;
    if (__builtin_mul_overflow(std::uint64_t{height}, std::uint64_t{row_bytes()}, &total))
      return UINT64_MAX;
    return total;
  }
  bool has_alpha() const { return channels == 2 || channels == 4; }
  bool is_grey() const { return channels <= 2; }
};

struct image {
  picture::layout shape;
  std::vector<std::uint8_t> data;  // samples in native byte order

  const std::uint8_t* row(std::uint32_t y) const { return data.data() + y * shape.row_bytes(); }
  std::uint8_t* row(std::uint32_t y) { return data.data() + y * shape.row_bytes(); }

  static image blank(picture::layout shape) {
    return image{shape, std::vector<std::uint8_t>(shape.total_bytes())};
  }
};

// Decoders hand their rows to a sink, top to bottom, so a large JPEG can be turned
// and shrunk while it is decoded instead of being held whole in memory.
class row_sink {
 public:
  virtual ~row_sink() = default;
  // Called once, before the first row; a failure stops the decoder.
  virtual result<void> start(const picture::layout& shape) = 0;
  virtual void take_row(const std::uint8_t* row) = 0;
  // Where the decoder may write its next row before handing it to take_row(), to
  // spare a copy; nullptr when the sink has no such place.
  virtual std::uint8_t* row_space() { return nullptr; }
};

// The largest picture that decoding accepts, counted in decoded sample bytes. The
// rule holds for every buffer an import makes: a decoder that keeps more than the
// rows it hands over (a whole frame, its library's own copy of the pixels) counts
// that too, and a row may take at most a quarter of it, since decoders, the
// resampler and the encoders each hold a few rows at once.
inline constexpr std::uint64_t max_decoded_bytes = 512ull * 1024 * 1024;
inline constexpr std::uint64_t max_row_bytes = max_decoded_bytes / 4;

// Collects the rows into a whole picture, turned clockwise by `quarter_turns` as
// they come, so that no second copy is made to turn it. Without a turn the picture
// grows row by row: data that ends early never costs the whole declared size.
class image_collector final : public row_sink {
 public:
  explicit image_collector(int quarter_turns = 0) : m_turns(quarter_turns & 3) {}
  result<void> start(const picture::layout& shape) override;
  void take_row(const std::uint8_t* row) override;
  std::uint8_t* row_space() override;
  image take() { return std::move(m_image); }

 private:
  int m_turns;
  picture::layout m_source;
  image m_image;
  std::uint32_t m_next_row = 0;
};

// Hands a whole decoded picture to a sink, row by row.
result<void> deliver(const image& picture, row_sink& sink);

// Hands the rows of a decoder's own buffer of the whole picture to a sink, giving
// the memory of the rows handed over back to the system as it goes, so that the
// buffer and the sink's copy are not both held whole. The buffer's content is gone
// afterwards: the decoder frees it next.
void deliver_and_release(std::uint8_t* pixels, const picture::layout& shape, row_sink& sink);

}  // namespace velmora::commands::picture
