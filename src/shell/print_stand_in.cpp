#include "shell/print_stand_in.hpp"

#include <jpeglib.h>
#include <zlib.h>

#include <csetjmp>
#include <cstring>

#include "shell/jpeg_errors.hpp"

namespace velmora::shell {
namespace {

constexpr long long smallest_side = 64;
constexpr unsigned char grey = 0x80;
// The mark the first pixels begin with, then the path hash, 8 bytes.
constexpr char mark[] = {'V', 'L', 'M', 'S'};
// Four mark bytes and eight hash bytes make the 12 that stand_in_hash requires.
static_assert(sizeof mark + 8 == stand_in_mark_bytes);

// Most significant byte first, as PNG requires: 258 becomes 00 00 01 02.
void put_be(std::string& out, std::uint32_t value) {
  for (int i = 3; i >= 0; --i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

}  // namespace

std::optional<jpeg_frame> stand_in_frame(std::string_view bytes) {
  if (bytes.size() < 3 || static_cast<unsigned char>(bytes[0]) != 0xFF ||
      static_cast<unsigned char>(bytes[1]) != 0xD8)
    return std::nullopt;
  jpeg_decompress_struct info{};
  jpeg_failure failure{};
  // Creating the decoder can already raise an error, so the handler and the jump point are set up
  // before it.
  jump_on_errors(info, failure);
  // Nothing with a destructor is made from here to the decoder's end: a
  // fault jumps back to this point.
  if (setjmp(failure.jump)) {
    jpeg_destroy_decompress(&info);
    return std::nullopt;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()),
               static_cast<unsigned long>(bytes.size()));
  // The Exif block (APP1) and the colour profile (APP2) are looked for; a
  // few bytes of each are enough to know it is there.
  jpeg_save_markers(&info, JPEG_APP0 + 1, 16);
  jpeg_save_markers(&info, JPEG_APP0 + 2, 16);
  jpeg_read_header(&info, TRUE);
  // Only APP1 and APP2 are saved, so an empty list means neither was met. The list belongs to the
  // decoder and must be read before it is destroyed.
  const bool plain = info.marker_list == nullptr;
  const bool colour =
      info.jpeg_color_space == JCS_YCbCr && info.num_components == 3 && info.data_precision == 8;
  const jpeg_frame frame{info.image_width, info.image_height};
  jpeg_destroy_decompress(&info);
  if (!plain || !colour || failure.num_warnings != 0) return std::nullopt;
  if (frame.width < smallest_side || frame.height < smallest_side) return std::nullopt;
  return frame;
}

std::uint64_t stand_in_path_hash(std::string_view path) {
  // FNV-1a, 64 bits.
  std::uint64_t hash = 0xcbf29ce484222325ull;
  // Unsigned bytes keep values above 0x7F from being sign-extended, and the product wraps modulo
  // 2^64.
  for (unsigned char c : path) hash = (hash ^ c) * 0x100000001b3ull;
  return hash;
}

// The frame must hold at least 12 bytes, or the mark and hash would run past the end. The smallest
// one accepted by stand_in_frame, 64 by 64, gives 12288.
std::string stand_in_pixels(std::string_view path, jpeg_frame frame) {
  std::string pixels(static_cast<std::size_t>(frame.width * frame.height * 3),
                     static_cast<char>(grey));
  std::memcpy(pixels.data(), mark, sizeof mark);
  const std::uint64_t hash = stand_in_path_hash(path);
  // The hash goes in lowest byte first, the order stand_in_hash reads.
  for (int i = 0; i < 8; ++i) pixels[sizeof mark + i] = static_cast<char>((hash >> (8 * i)) & 0xFF);
  return pixels;
}

std::optional<std::uint64_t> stand_in_hash(std::string_view pixels) {
  if (pixels.size() < stand_in_mark_bytes || std::memcmp(pixels.data(), mark, sizeof mark) != 0)
    return std::nullopt;
  std::uint64_t hash = 0;
  for (int i = 0; i < 8; ++i)
    hash |= std::uint64_t{static_cast<unsigned char>(pixels[sizeof mark + i])} << (8 * i);
  return hash;
}

std::string stand_in_png(std::string_view path, jpeg_frame frame) {
  const std::string pixels = stand_in_pixels(path, frame);
  const auto width = static_cast<std::uint32_t>(frame.width);
  const auto height = static_cast<std::uint32_t>(frame.height);
  // Each row after its filter byte (none).
  std::string rows;
  rows.reserve(pixels.size() + height);
  for (std::uint32_t y = 0; y < height; ++y) {
    rows.push_back('\0');
    // Row y starts at y * width * 3: at width 100, row 2 starts at byte 600.
    rows.append(pixels, static_cast<std::size_t>(y) * width * 3,
                static_cast<std::size_t>(width) * 3);
  }
  // The bound is the worst case. compress2 replaces it with the real length, to which the buffer
  // is then cut.
  uLongf deflated_size = compressBound(static_cast<uLong>(rows.size()));
  std::string deflated(deflated_size, '\0');
  compress2(reinterpret_cast<Bytef*>(deflated.data()), &deflated_size,
            reinterpret_cast<const Bytef*>(rows.data()), static_cast<uLong>(rows.size()), 1);
  deflated.resize(deflated_size);

  std::string png("\x89PNG\r\n\x1a\n", 8);
  auto chunk = [&png](const char* type, const std::string& data) {
    put_be(png, static_cast<std::uint32_t>(data.size()));
    // The checksum covers type and data but not the length, so it starts here.
    const std::size_t from = png.size();
    png += type;
    png += data;
    put_be(png, static_cast<std::uint32_t>(crc32(
                    0, reinterpret_cast<const Bytef*>(png.data() + from), png.size() - from)));
  };
  std::string header;
  put_be(header, width);
  put_be(header, height);
  // The explicit length keeps the zero bytes, at which a plain literal would end.
  header += std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB, no interlace
  chunk("IHDR", header);
  chunk("IDAT", deflated);
  chunk("IEND", {});
  return png;
}

}  // namespace velmora::shell
