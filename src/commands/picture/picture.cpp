/*
 * Gathers decoded rows into a whole picture and feeds whole pictures to a sink as rows. The
 * collector's start() sets the output shape and rewinds the row counter, which take_row() advances
 * and row_space() only reads. Of the two delivering functions only deliver() calls start(), so the
 * sink must be started before deliver_and_release().
 */
#include "commands/picture/picture.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

namespace velmora::commands::picture {

result<void> image_collector::start(const picture::layout& shape) {
  m_source = shape;
  m_next_row = 0;
  layout out = shape;
  if (m_turns == 1 || m_turns == 3) std::swap(out.width, out.height);
  if (m_turns == 0) {
    m_image = image{out, {}};
    m_image.data.reserve(shape.total_bytes());  // address space only, until rows come
  } else {
    // The first source row can land in the last row or along a column, so the full size must exist
    // up front.
    m_image = image::blank(out);
  }
  return {};
}

void image_collector::take_row(const std::uint8_t* row) {
  if (m_next_row >= m_source.height) return;
  const std::uint32_t y = m_next_row++;
  if (m_turns == 0) {
    const std::size_t bytes = m_source.row_bytes();
    const std::size_t at = std::size_t{y} * bytes;
    // After row_space() the data already covers this row: a row written there needs no copy, one
    // from another buffer is copied over it.
    if (m_image.data.size() < at + bytes) {
      m_image.data.insert(m_image.data.end(), row, row + bytes);
    } else if (m_image.data.data() + at != row) {
      std::memcpy(m_image.data.data() + at, row, bytes);
    }
    return;
  }
  const std::size_t px = m_source.pixel_bytes();
  const std::uint32_t w = m_source.width, h = m_source.height;
  for (std::uint32_t x = 0; x < w; ++x) {
    std::uint32_t tx, ty;
    if (m_turns == 1) {
      // With W = 3 and H = 2, pixel (0, 0) goes to (1, 0) of a 2 × 3 picture.
      tx = h - 1 - y;  // (x, y) → (H − 1 − y, x)
      ty = x;
    } else if (m_turns == 2) {
      tx = w - 1 - x;  // (x, y) → (W − 1 − x, H − 1 − y)
      ty = h - 1 - y;
    } else {
      tx = y;  // (x, y) → (y, W − 1 − x)
      ty = w - 1 - x;
    }
    std::memcpy(m_image.row(ty) + std::size_t{tx} * px, row + std::size_t{x} * px, px);
  }
}

std::uint8_t* image_collector::row_space() {
  if (m_turns != 0 || m_next_row >= m_source.height) return nullptr;
  const std::size_t bytes = m_source.row_bytes();
  // start() reserved the whole size, so this growth moves no earlier rows.
  m_image.data.resize(std::size_t{m_next_row + 1} * bytes);
  return m_image.data.data() + std::size_t{m_next_row} * bytes;
}

result<void> deliver(const image& picture, row_sink& sink) {
  auto started = sink.start(picture.shape);
  if (!started) return started;
  for (std::uint32_t y = 0; y < picture.shape.height; ++y) sink.take_row(picture.row(y));
  return {};
}

void deliver_and_release(std::uint8_t* pixels, const picture::layout& shape, row_sink& sink) {
  const std::size_t row_bytes = shape.row_bytes();
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  constexpr std::size_t step = 8u << 20;  // give memory back 8 MiB at a time
  // Only whole pages inside the buffer are given back, never the allocator's own
  // bookkeeping before or after it.
  std::uintptr_t released = (reinterpret_cast<std::uintptr_t>(pixels) + page - 1) & ~(page - 1);
  for (std::uint32_t y = 0; y < shape.height; ++y) {
    sink.take_row(pixels + std::size_t{y} * row_bytes);
    const std::uintptr_t done =
        (reinterpret_cast<std::uintptr_t>(pixels) + std::size_t{y + 1} * row_bytes) & ~(page - 1);
    // The sum avoids unsigned wrap-around while done is still below released. With page-aligned
    // pixels and 3 MiB rows, the first release is 9 MiB, after the third row.
    if (done >= released + step) {
      ::madvise(reinterpret_cast<void*>(released), done - released, MADV_DONTNEED);
      released = done;
    }
  }
}

}  // namespace velmora::commands::picture
