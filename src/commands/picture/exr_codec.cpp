// OpenEXR: R, G, B (or Y) and A channels read as 32-bit floating point, luminance
// and chroma (Y, RY, BY) turned back into R, G, B; saved with
// 32-bit float channels and ZIP compression (8- and 16-bit pictures are scaled to
// 0 … 1 first).
#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfIO.h>
#include <ImfInputFile.h>
#include <ImfOutputFile.h>
#include <ImfRgbaFile.h>

#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "commands/picture/codecs.hpp"

namespace velmora::commands::picture {
namespace {

// Lets OpenEXR read from memory without copying the file; the bytes must outlive the stream.
class memory_in final : public Imf::IStream {
 public:
  explicit memory_in(std::span<const std::uint8_t> bytes)
      : Imf::IStream("picture"), m_bytes(bytes) {}
  bool read(char out[], int n) override {
    // OpenEXR expects a short read to be reported by an exception; decode_exr catches it and
    // answers that the picture is damaged.
    if (m_at + std::size_t(n) > m_bytes.size())
      throw std::runtime_error("the OpenEXR data ends too early");
    std::memcpy(out, m_bytes.data() + m_at, std::size_t(n));
    m_at += std::size_t(n);
    // False tells OpenEXR that the last byte has been read; it is not a failure.
    return m_at < m_bytes.size();
  }
  std::uint64_t tellg() override { return m_at; }
  void seekg(std::uint64_t at) override { m_at = std::size_t(at); }
  void clear() override {}

 private:
  std::span<const std::uint8_t> m_bytes;
  std::size_t m_at = 0;
};

// Passes writes and positions on to the byte_output. Seeking has to work, because OpenEXR goes
// back to fill in its table of line offsets after the pixels.
class output_stream final : public Imf::OStream {
 public:
  explicit output_stream(byte_output& out) : Imf::OStream("picture"), m_out(out) {}
  void write(const char in[], int n) override { m_out.write(in, std::size_t(n)); }
  std::uint64_t tellp() override { return m_out.position(); }
  void seekp(std::uint64_t at) override { m_out.seek(at); }

 private:
  byte_output& m_out;
};

// The data window and the channels of the first header, read before OpenEXR is
// given the file: it makes its line buffers from them when the file is opened, so a
// header declaring a huge picture must be refused first.
struct exr_header {
  std::int64_t width = 0, height = 0;
  std::uint64_t channel_bytes = 0;  // bytes of one pixel, all channels
};

// Walks the attributes, each a name, a type, a 32-bit size and the value, until an empty name ends
// the header. Answers false when the bytes run out or when the data window or the channel list is
// absent.
bool read_exr_header(std::span<const std::uint8_t> bytes, exr_header& out) {
  std::size_t at = 8;  // magic number and version
  auto text = [&](std::string& value) {
    value.clear();
    while (at < bytes.size() && bytes[at] != 0) value += char(bytes[at++]);
    if (at >= bytes.size()) return false;
    ++at;
    return true;
  };
  auto i32 = [&](std::size_t p) {
    return std::int32_t(std::uint32_t(bytes[p]) | std::uint32_t(bytes[p + 1]) << 8 |
                        std::uint32_t(bytes[p + 2]) << 16 | std::uint32_t(bytes[p + 3]) << 24);
  };
  bool window = false, channels = false;
  std::string name, type;
  while (true) {
    if (!text(name)) return false;
    if (name.empty()) break;
    if (!text(type) || bytes.size() - at < 4) return false;
    const std::int32_t size = i32(at);
    at += 4;
    // A negative size is refused before the cast, which would turn it into a huge number.
    if (size < 0 || bytes.size() - at < std::size_t(size)) return false;
    const std::size_t value = at;
    at += std::size_t(size);
    if (name == "dataWindow" && type == "box2i" && size == 16) {
      // The window holds x min, y min, x max and y max, both ends included, hence the + 1: 0 to 99
      // is 100 wide. In 64 bits, because the extreme corners would give 4294967296, which does not
      // fit in 32; a reversed window comes out zero or negative and is refused by decode_exr.
      out.width = std::int64_t{i32(value + 8)} - i32(value) + 1;
      out.height = std::int64_t{i32(value + 12)} - i32(value + 4) + 1;
      window = true;
    } else if (name == "channels" && type == "chlist") {
      // Each channel: its name, then pixel type, flags and sampling in 16 bytes.
      std::size_t p = value;
      const std::size_t end = value + std::size_t(size);
      while (p < end && bytes[p] != 0) {
        while (p < end && bytes[p] != 0) ++p;
        ++p;
        // A name without its ending zero leaves `p` one past `end`; the min keeps the subtraction
        // from wrapping round.
        if (end - std::min(p, end) < 16) return false;
        const std::int32_t pixel_type = i32(p);
        // Summed over the channels: R, G and B as HALF make 6 bytes a pixel, as FLOAT 12.
        out.channel_bytes += pixel_type == 1 ? 2 : 4;  // HALF, else UINT or FLOAT
        p += 16;
      }
      channels = true;
    }
  }
  return window && channels;
}

// A picture stored as luminance and chroma (Y, RY, BY, the chroma perhaps at half
// resolution): OpenEXR's RGBA interface turns it back into colours, as half floats
// that it holds for the whole picture beside the one handed over.
result<void> decode_luminance_chroma(std::span<const std::uint8_t> bytes,
                                     const exr_header& declared, std::uint64_t lines,
                                     row_sink& sink) {
  const std::uint64_t pixels = std::uint64_t(declared.width) * std::uint64_t(declared.height);
  // What is held beside the delivered picture: the line buffers and one Rgba of four half floats,
  // 8 bytes, for each pixel. An overflow becomes the largest number, so that it counts as huge and
  // not as small.
  std::uint64_t held = 0;
  if (__builtin_add_overflow(lines, 8 * pixels, &held)) held = UINT64_MAX;
  // Opens the bytes a second time through a stream of its own, since the RGBA interface needs to
  // read the file from its start. Its exceptions are caught in decode_exr.
  memory_in stream(bytes);
  Imf::RgbaInputFile file(stream);
  const Imath::Box2i window = file.dataWindow();
  const auto width = std::uint32_t(window.max.x - window.min.x + 1);
  const auto height = std::uint32_t(window.max.y - window.min.y + 1);
  // The buffer below is sized from the declared window, so the window OpenEXR reports must agree
  // with it before any line is written there.
  if (std::int64_t{width} != declared.width || std::int64_t{height} != declared.height)
    return refuse(refusal::damaged, "the OpenEXR header is damaged");
  const bool alpha = (file.channels() & Imf::WRITE_A) != 0;
  const layout shape{width, height, std::uint8_t(alpha ? 4 : 3), sample_type::f32};
  auto allowed = check_decode_limit(shape, held);
  if (!allowed) return allowed;
  auto started = sink.start(shape);
  if (!started) return started;
  std::vector<Imf::Rgba> halves(static_cast<std::size_t>(pixels));
  // OpenEXR addresses pixels by their window coordinates, so the base is moved back by the
  // window's corner. With a corner at (10, 20) and a width of 100 it moves back 2010 pixels, and
  // the first pixel lands at index 0.
  file.setFrameBuffer(halves.data() - std::ptrdiff_t(window.min.x) -
                          std::ptrdiff_t(window.min.y) * std::ptrdiff_t(width),
                      1, width);
  // Reads the picture in one go; the loop below then widens the half floats to 32 bits a line at a
  // time, leaving alpha out when the file has none.
  file.readPixels(window.min.y, window.max.y);
  std::vector<float> row(std::size_t{width} * shape.channels);
  for (std::uint32_t y = 0; y < height; ++y) {
    const Imf::Rgba* from = halves.data() + std::size_t{y} * width;
    for (std::uint32_t x = 0; x < width; ++x) {
      float* p = row.data() + std::size_t{x} * shape.channels;
      p[0] = from[x].r, p[1] = from[x].g, p[2] = from[x].b;
      if (alpha) p[3] = from[x].a;
    }
    sink.take_row(reinterpret_cast<const std::uint8_t*>(row.data()));
  }
  return {};
}

}  // namespace

// Checks in order of cost: the magic number, the header read by hand, the memory limit, and then
// OpenEXR itself. Exceptions from the library, or from an allocation that fails, become a refusal
// here and do not reach the caller.
result<void> decode_exr(std::span<const std::uint8_t> bytes, row_sink& sink) {
  try {
    if (bytes.size() < 4 || bytes[0] != 0x76 || bytes[1] != 0x2F || bytes[2] != 0x31 ||
        bytes[3] != 0x01) {
      return refuse(refusal::not_this_format,
                    "the data is not an OpenEXR picture (wrong magic number)");
    }
    exr_header declared;
    if (!read_exr_header(bytes, declared))
      return refuse(refusal::damaged, "the OpenEXR header is damaged");
    if (declared.width <= 0 || declared.height <= 0 || declared.width > 0xFFFFFFFF ||
        declared.height > 0xFFFFFFFF)
      return refuse(refusal::damaged, "the OpenEXR picture has no valid size");
    // Up to four float channels are kept; OpenEXR holds a buffer of up to 256 lines
    // of all the file's channels (the most a compression packs together).
    const layout most{std::uint32_t(declared.width), std::uint32_t(declared.height), 4,
                      sample_type::f32};
    std::uint64_t lines = 0;
    // A picture 1920 wide with 6 bytes a pixel counts 1920 * 256 * 6 = 2949120 bytes; a product
    // that overflows counts as the largest number.
    if (__builtin_mul_overflow(std::uint64_t(declared.width) * 256, declared.channel_bytes, &lines))
      lines = UINT64_MAX;
    auto allowed = check_decode_limit(most, lines);
    if (!allowed) return allowed;
    memory_in stream(bytes);
    Imf::InputFile file(stream);
    const Imath::Box2i window = file.header().dataWindow();
    const auto width = std::uint32_t(window.max.x - window.min.x + 1);
    const auto height = std::uint32_t(window.max.y - window.min.y + 1);
    const Imf::ChannelList& present = file.header().channels();
    // One chroma channel is enough to choose this path; read as plain channels, such a file would
    // come out grey, from Y alone.
    if (present.findChannel("RY") || present.findChannel("BY"))
      return decode_luminance_chroma(bytes, declared, lines, sink);
    const bool colour =
        present.findChannel("R") || present.findChannel("G") || present.findChannel("B");
    const bool alpha = present.findChannel("A") != nullptr;
    // One of R, G and B makes it a colour picture. The order here is the order of the floats in
    // each pixel.
    std::vector<const char*> names =
        colour ? std::vector<const char*>{"R", "G", "B"} : std::vector<const char*>{"Y"};
    if (alpha) names.push_back("A");
    const layout shape{width, height, std::uint8_t(names.size()), sample_type::f32};
    auto started = sink.start(shape);
    if (!started) return started;
    if (std::int64_t{width} != declared.width || std::int64_t{height} != declared.height)
      return refuse(refusal::damaged, "the OpenEXR header is damaged");
    std::unique_ptr<float[]> owned(new float[std::size_t{width} * height * names.size()]);
    float* pixels = owned.get();
    const std::size_t x_stride = sizeof(float) * names.size();
    const std::size_t y_stride = x_stride * width;
    // Same shift to the window's corner as for the luminance and chroma form, here in bytes.
    char* origin = reinterpret_cast<char*>(pixels) -
                   std::ptrdiff_t(window.min.x) * std::ptrdiff_t(x_stride) -
                   std::ptrdiff_t(window.min.y) * std::ptrdiff_t(y_stride);
    Imf::FrameBuffer frame;
    for (std::size_t c = 0; c < names.size(); ++c) {
      // OpenEXR writes this value where the file lacks the channel: a picture with R alone gets G
      // and B of 0.
      const double fill = std::strcmp(names[c], "A") == 0 ? 1.0 : 0.0;
      // Asking for FLOAT makes OpenEXR convert HALF and UINT channels. Each slice starts 4 bytes
      // after the one before and steps over a whole pixel, which interleaves them: in RGBA, blue
      // starts at byte 8 and repeats every 16.
      frame.insert(names[c], Imf::Slice(Imf::FLOAT, origin + c * sizeof(float), x_stride, y_stride,
                                        1, 1, fill));
    }
    file.setFrameBuffer(frame);
    file.readPixels(window.min.y, window.max.y);
    deliver_and_release(reinterpret_cast<std::uint8_t*>(pixels), shape, sink);
    return {};
  } catch (const std::exception& e) {
    return refuse(refusal::damaged, e.what());
  }
}

result<void> encode_exr(const image& picture, byte_output& out) {
  try {
    // Must live as long as `source`, which may refer to it when the picture had to be converted.
    image storage;
    const image& source = in_layout(picture, picture.shape.channels, sample_type::f32, storage);
    const layout& shape = source.shape;
    std::vector<const char*> names =
        shape.is_grey() ? std::vector<const char*>{"Y"} : std::vector<const char*>{"R", "G", "B"};
    if (shape.has_alpha()) names.push_back("A");
    // This form of header puts the data window's corner at (0, 0), so the base pointer below needs
    // no shift, unlike in decoding.
    Imf::Header header(int(shape.width), int(shape.height));
    header.compression() = Imf::ZIP_COMPRESSION;
    for (const char* name : names) header.channels().insert(name, Imf::Channel(Imf::FLOAT));
    output_stream stream(out);
    {
      // The file completes its offset table when it closes.
      Imf::OutputFile file(stream, header);
      Imf::FrameBuffer frame;
      const std::size_t x_stride = sizeof(float) * names.size();
      // Slice takes a plain char pointer for reading and writing alike; an output file reads
      // through it and leaves the picture unchanged.
      char* base = const_cast<char*>(reinterpret_cast<const char*>(source.data.data()));
      for (std::size_t c = 0; c < names.size(); ++c) {
        // Slices are matched to channels by name, so it does not matter that the file keeps its
        // channels in alphabetical order. The line step takes the rows as packed without gaps.
        frame.insert(names[c], Imf::Slice(Imf::FLOAT, base + c * sizeof(float), x_stride,
                                          x_stride * shape.width));
      }
      file.setFrameBuffer(frame);
      file.writePixels(int(shape.height));
    }
    // Has to come after the block above: the file's destructor still seeks and writes through
    // `stream`.
    return out.finish();
  } catch (const std::exception& e) {
    return refuse_save(save_refusal::failed, e.what());
  }
}

}  // namespace velmora::commands::picture
