// The Netpbm formats, a small codec written here: P1 … P6 and the P7 PAM, 8 or 16
// bits. Saving writes the raw form that the extension names: "pbm" as P4 (black
// below half grey), "pgm" as P5, "ppm" as P6, "pam" as P7 with the samples as they are.
#include <cctype>
#include <cstring>
#include <optional>
#include <string>

#include "commands/picture/codecs.hpp"

namespace velmora::commands::picture {
namespace {

class header_reader {
 public:
  explicit header_reader(std::span<const std::uint8_t> bytes) : m_bytes(bytes) {}

  // The next number, skipping white space and comments.
  bool number(std::uint64_t& out) {
    skip_blanks();
    if (m_at >= m_bytes.size() || !std::isdigit(m_bytes[m_at])) return false;
    out = 0;
    while (m_at < m_bytes.size() && std::isdigit(m_bytes[m_at])) {
      out = out * 10 + (m_bytes[m_at++] - '0');
      if (out > 0xFFFFFFFFull) return false;
    }
    return true;
  }
  // A PAM header line, without its line feed.
  bool line(std::string& out) {
    if (m_at >= m_bytes.size()) return false;
    out.clear();
    while (m_at < m_bytes.size() && m_bytes[m_at] != '\n') out += char(m_bytes[m_at++]);
    if (m_at < m_bytes.size()) ++m_at;
    return true;
  }
  void skip_blanks() {
    while (m_at < m_bytes.size()) {
      if (m_bytes[m_at] == '#') {
        while (m_at < m_bytes.size() && m_bytes[m_at] != '\n') ++m_at;
      } else if (std::isspace(m_bytes[m_at])) {
        ++m_at;
      } else {
        break;
      }
    }
  }
  // The single white space character that ends a raw header.
  bool end_of_header() {
    if (m_at >= m_bytes.size() || !std::isspace(m_bytes[m_at])) return false;
    ++m_at;
    return true;
  }
  std::size_t at() const { return m_at; }
  void seek(std::size_t at) { m_at = at; }

 private:
  std::span<const std::uint8_t> m_bytes;
  std::size_t m_at = 2;
};

// Scales a sample of 0 … maxval to the full range of the output depth.
std::uint32_t scaled(std::uint32_t value, std::uint32_t maxval, std::uint32_t top) {
  if (maxval == top) return value;
  return static_cast<std::uint32_t>((std::uint64_t{std::min(value, maxval)} * top + maxval / 2) /
                                    maxval);
}

// What the header of a Netpbm file says.
struct pnm_header {
  int kind = 0;  // the digit of the magic number
  std::uint64_t width = 0, height = 0, maxval = 1, depth = 1;

  bool wide() const { return maxval > 255; }
  bool bits() const { return kind == 1 || kind == 4; }
  bool plain() const { return kind <= 3; }
  std::size_t samples() const { return std::size_t(width) * depth; }
};

// The PAM header: lines of a key and a value, up to ENDHDR.
result<void> read_pam_header(header_reader& header, pnm_header& h) {
  std::string line;
  header.line(line);  // the rest of the "P7" line
  while (header.line(line)) {
    if (line.empty() || line[0] == '#') continue;
    char key[32] = {}, value[64] = {};
    if (std::sscanf(line.c_str(), "%31s %63s", key, value) < 1) continue;
    const std::string k = key;
    if (k == "ENDHDR") {
      if (h.depth < 1 || h.depth > 4)
        return refuse(refusal::unsupported,
                      "PAM pictures of depth " + std::to_string(h.depth) + " are not supported");
      return {};
    }
    if (k == "WIDTH")
      h.width = std::strtoull(value, nullptr, 10);
    else if (k == "HEIGHT")
      h.height = std::strtoull(value, nullptr, 10);
    else if (k == "DEPTH")
      h.depth = std::strtoull(value, nullptr, 10);
    else if (k == "MAXVAL")
      h.maxval = std::strtoull(value, nullptr, 10);
  }
  return refuse(refusal::damaged, "the PAM header has no ENDHDR");
}

// The header of P1 … P6: the width, the height and, but for bitmaps, the
// maximum value; a raw form's header ends with one white space character.
result<void> read_plain_header(header_reader& header, pnm_header& h) {
  if (!header.number(h.width) || !header.number(h.height) ||
      (!h.bits() && !header.number(h.maxval)) || (h.kind >= 4 && !header.end_of_header()))
    return refuse(refusal::damaged, "the Netpbm header is damaged");
  h.depth = (h.kind == 3 || h.kind == 6) ? 3 : 1;
  return {};
}

velmora::unexpected cut_short() {
  return refuse(refusal::damaged, "the Netpbm data ends too early");
}

// The next sample of a plain (text) row, read through `header`: P1's digits
// need no white space between them. Nothing when the data ends first.
std::optional<std::uint32_t> plain_sample(std::span<const std::uint8_t> bytes, const pnm_header& h,
                                          header_reader& header) {
  if (h.kind == 1) {
    header.skip_blanks();
    const std::size_t at = header.at();
    if (at >= bytes.size() || (bytes[at] != '0' && bytes[at] != '1')) return std::nullopt;
    header.seek(at + 1);
    return std::uint32_t(bytes[at] - '0');
  }
  std::uint64_t v;
  if (!header.number(v)) return std::nullopt;
  return static_cast<std::uint32_t>(v);
}

// Sample `s` of the raw row at `at`: a bit of P4, else one byte, or two with
// the most significant first. `at` moves past the sample's bytes. Nothing when
// the data ends first.
std::optional<std::uint32_t> raw_sample(std::span<const std::uint8_t> bytes, const pnm_header& h,
                                        std::size_t& at, std::size_t s) {
  if (h.kind == 4) {
    const std::size_t byte = at + s / 8;
    if (byte >= bytes.size()) return std::nullopt;
    return std::uint32_t((bytes[byte] >> (7 - s % 8)) & 1);
  }
  const std::size_t size = h.wide() ? 2 : 1;
  if (at + size > bytes.size()) return std::nullopt;
  const std::uint32_t value =
      h.wide() ? (std::uint32_t(bytes[at]) << 8 | bytes[at + 1]) : bytes[at];
  at += size;
  return value;
}

// Reads one row into `row`, each sample scaled to the output's depth (in PBM,
// 1 is black). `at` is where the next raw row starts.
result<void> read_row(std::span<const std::uint8_t> bytes, const pnm_header& h,
                      header_reader& header, std::size_t& at, std::vector<std::uint8_t>& row) {
  const std::uint32_t top = h.wide() ? 65535 : 255;
  for (std::size_t s = 0; s < h.samples(); ++s) {
    auto sample = h.plain() ? plain_sample(bytes, h, header) : raw_sample(bytes, h, at, s);
    if (!sample) return cut_short();
    const std::uint32_t value =
        h.bits() ? (*sample ? 0 : 255) : scaled(*sample, std::uint32_t(h.maxval), top);
    if (h.wide()) {
      const auto v16 = static_cast<std::uint16_t>(value);
      std::memcpy(&row[s * 2], &v16, 2);
    } else {
      row[s] = static_cast<std::uint8_t>(value);
    }
  }
  if (h.kind == 4) at += (h.width + 7) / 8;
  return {};
}

}  // namespace

result<void> decode_pnm(std::span<const std::uint8_t> bytes, row_sink& sink) {
  if (bytes.size() < 3 || bytes[0] != 'P' || bytes[1] < '1' || bytes[1] > '7') {
    return refuse(refusal::not_this_format,
                  "the data is not a Netpbm picture (wrong magic number)");
  }
  pnm_header h{bytes[1] - '0'};
  header_reader header(bytes);
  auto read = h.kind == 7 ? read_pam_header(header, h) : read_plain_header(header, h);
  if (!read) return read;
  if (h.width == 0 || h.height == 0 || h.width > 0xFFFFFFFFull || h.height > 0xFFFFFFFFull) {
    return refuse(refusal::damaged, "the Netpbm picture has no valid size");
  }
  if (h.maxval < 1 || h.maxval > 65535)
    return refuse(refusal::damaged, "the Netpbm maximum value is out of range");
  const layout shape{std::uint32_t(h.width), std::uint32_t(h.height), std::uint8_t(h.depth),
                     h.wide() ? sample_type::u16 : sample_type::u8};
  auto allowed = check_decode_limit(shape, shape.row_bytes());
  if (!allowed) return allowed;
  // The data must be there before room is made for the picture: a raw row takes its
  // exact size, a plain one at least a character a sample.
  const std::size_t row_data =
      h.kind == 4 ? (std::size_t(h.width) + 7) / 8 : h.samples() * (h.plain() || !h.wide() ? 1 : 2);
  if ((bytes.size() - header.at()) / h.height < row_data) return cut_short();
  auto started = sink.start(shape);
  if (!started) return started;

  std::vector<std::uint8_t> row(shape.row_bytes());
  std::size_t at = header.at();
  for (std::uint64_t y = 0; y < h.height; ++y) {
    if (auto done = read_row(bytes, h, header, at, row); !done) return done;
    sink.take_row(row.data());
  }
  return {};
}

result<void> encode_pnm(std::string_view extension, const image& picture, byte_output& out) {
  if (picture.shape.type == sample_type::f32)
    return refuse_save(save_refusal::samples, "the Netpbm encoder takes 8-bit or 16-bit samples");
  const bool wide = picture.shape.type == sample_type::u16;
  std::string header;
  image storage;
  if (extension == "pbm") {
    const image& source = in_layout(picture, 1, sample_type::u8, storage);
    header = "P4\n" + std::to_string(source.shape.width) + " " +
             std::to_string(source.shape.height) + "\n";
    out.write(header.data(), header.size());
    const std::size_t stride = (source.shape.width + 7) / 8;
    std::vector<std::uint8_t> packed(stride);
    for (std::uint32_t y = 0; y < source.shape.height; ++y) {
      std::fill(packed.begin(), packed.end(), 0);
      for (std::uint32_t x = 0; x < source.shape.width; ++x) {
        if (source.row(y)[x] < 128) packed[x / 8] |= std::uint8_t(0x80 >> (x % 8));
      }
      out.write(packed.data(), packed.size());
    }
    return out.finish();
  }
  const std::string size =
      std::to_string(picture.shape.width) + " " + std::to_string(picture.shape.height);
  const std::string maxval = wide ? "65535" : "255";
  const image* source = &picture;
  if (extension == "pgm") {
    source = &in_layout(picture, 1, picture.shape.type, storage);
    header = "P5\n" + size + "\n" + maxval + "\n";
  } else if (extension == "ppm") {
    source = &in_layout(picture, 3, picture.shape.type, storage);
    header = "P6\n" + size + "\n" + maxval + "\n";
  } else {
    static const char* tuples[] = {"GRAYSCALE", "GRAYSCALE_ALPHA", "RGB", "RGB_ALPHA"};
    header = "P7\nWIDTH " + std::to_string(picture.shape.width) + "\nHEIGHT " +
             std::to_string(picture.shape.height) + "\nDEPTH " +
             std::to_string(picture.shape.channels) + "\nMAXVAL " + maxval + "\nTUPLTYPE " +
             tuples[picture.shape.channels - 1] + "\nENDHDR\n";
  }
  out.write(header.data(), header.size());
  const std::size_t row_bytes = source->shape.row_bytes();
  std::vector<std::uint8_t> row(wide ? row_bytes : 0);
  for (std::uint32_t y = 0; y < source->shape.height; ++y) {
    if (!wide) {
      out.write(source->row(y), row_bytes);
      continue;
    }
    // Netpbm samples are big-endian.
    const std::uint8_t* in = source->row(y);
    for (std::size_t i = 0; i + 1 < row_bytes; i += 2) row[i] = in[i + 1], row[i + 1] = in[i];
    out.write(row.data(), row.size());
  }
  return out.finish();
}

}  // namespace velmora::commands::picture
