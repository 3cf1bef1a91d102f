// GIF through giflib: the first frame, drawn at its place on the logical screen
// (transparent elsewhere), as RGBA. Saving writes one frame with an exact palette
// when the picture has at most 256 colours, else a median-cut palette.
#include <gif_lib.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "commands/picture/codecs.hpp"

namespace velmora::commands::picture {
namespace {

constexpr std::size_t nowhere = SIZE_MAX;

struct memory_reader {
  std::span<const std::uint8_t> bytes;
  std::size_t at = 0;
  // Where the block terminator that the file lacks is handed over, once.
  std::size_t terminator_at = nowhere;
};

int read_from_memory(GifFileType* gif, GifByteType* out, int size) {
  auto* reader = static_cast<memory_reader*>(gif->UserData);
  const std::size_t wanted = static_cast<std::size_t>(size);
  std::size_t done = 0;
  while (done < wanted) {
    if (reader->at == reader->terminator_at) {
      out[done++] = 0;
      reader->terminator_at = nowhere;
      continue;
    }
    const std::size_t end = std::min(reader->bytes.size(), reader->terminator_at);
    const std::size_t n = std::min(wanted - done, end - reader->at);
    if (n == 0) break;
    std::memcpy(out + done, reader->bytes.data() + reader->at, n);
    reader->at += n;
    done += n;
  }
  return static_cast<int>(done);
}

// Where a frame's block terminator belongs when the file lacks it, or nowhere.
// Its data sub-blocks start at `at`; some writers end the file right after the
// last of them, or put the trailer (";") there straight away. giflib, which
// reads up to the terminator once the last pixel is decoded, then refuses the
// whole picture ("Failed to read from given file"), where other readers show
// it: the pixels are all there. A sub-block cut short stays as it is, and so
// do pixels missing before the end, which giflib refuses as damage.
std::size_t missing_terminator(std::span<const std::uint8_t> bytes, std::size_t at) {
  while (at < bytes.size() && bytes[at] != 0) {
    if (bytes.size() - at - 1 < bytes[at]) break;
    at += 1 + std::size_t{bytes[at]};
  }
  if (at == bytes.size()) return at;
  if (at == bytes.size() - 1 && bytes[at] == ';') return at;
  return nowhere;
}

int write_to_output(GifFileType* gif, const GifByteType* data, int size) {
  static_cast<byte_output*>(gif->UserData)->write(data, std::size_t(size));
  return size;
}

std::string gif_text(int code) {
  const char* text = GifErrorString(code);
  return text != nullptr ? text : "GIF error " + std::to_string(code);
}

// A refusal in giflib's words, with what they mean for the teacher.
velmora::unexpected gif_refusal(int code) {
  const refusal why = code == D_GIF_ERR_NOT_GIF_FILE ? refusal::not_this_format : refusal::damaged;
  return refuse(why, gif_text(code));
}

struct gif_closer {
  void operator()(GifFileType* gif) const {
    int error = 0;
    DGifCloseFile(gif, &error);
  }
};

}  // namespace

result<void> decode_gif(std::span<const std::uint8_t> bytes, row_sink& sink) {
  memory_reader reader{bytes};
  int error = 0;
  std::unique_ptr<GifFileType, gif_closer> gif(DGifOpen(&reader, read_from_memory, &error));
  if (!gif) return gif_refusal(error);
  int transparent = NO_TRANSPARENT_COLOR;
  while (true) {
    GifRecordType record;
    if (DGifGetRecordType(gif.get(), &record) == GIF_ERROR) return gif_refusal(gif->Error);
    if (record == TERMINATE_RECORD_TYPE)
      return refuse(refusal::damaged, "the GIF file holds no picture");
    if (record == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* block = nullptr;
      if (DGifGetExtension(gif.get(), &code, &block) == GIF_ERROR) return gif_refusal(gif->Error);
      if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr) {
        GraphicsControlBlock control{};
        if (DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK)
          transparent = control.TransparentColor;
      }
      while (block != nullptr) {
        if (DGifGetExtensionNext(gif.get(), &block) == GIF_ERROR) return gif_refusal(gif->Error);
      }
      continue;
    }
    if (record != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(gif.get()) == GIF_ERROR) return gif_refusal(gif->Error);
    // giflib has read the frame's head and its code size, and nothing further.
    reader.terminator_at = missing_terminator(bytes, reader.at);
    const GifImageDesc& frame = gif->Image;
    const ColorMapObject* colours = frame.ColorMap != nullptr ? frame.ColorMap : gif->SColorMap;
    if (colours == nullptr) return refuse(refusal::damaged, "the GIF frame has no colour table");
    const std::uint32_t width = gif->SWidth > 0 ? gif->SWidth : frame.Width;
    const std::uint32_t height = gif->SHeight > 0 ? gif->SHeight : frame.Height;
    if (frame.Width <= 0 || frame.Height <= 0)
      return refuse(refusal::damaged, "the GIF frame has no pixels");
    // The frame, not the screen, is what giflib decodes: an interlaced frame is held
    // whole (one index a pixel), any other one a line at a time; its pixels count
    // against the limit in either case, since decoding them takes that long.
    const layout frame_shape{std::uint32_t(frame.Width), std::uint32_t(frame.Height), 1,
                             sample_type::u8};
    const layout shape{width, height, 4, sample_type::u8};
    auto allowed = check_decode_limit(frame_shape);
    if (allowed) {
      allowed = check_decode_limit(
          shape, frame.Interlace ? frame_shape.total_bytes() : frame_shape.row_bytes());
    }
    if (!allowed) return allowed;
    auto started = sink.start(shape);
    if (!started) return started;
    const std::size_t frame_width = std::size_t(frame.Width);
    std::vector<GifPixelType> indices(frame.Interlace ? frame_width * frame.Height : frame_width);
    std::vector<std::uint8_t> row(std::size_t{width} * 4);
    // Draws a line of the frame (or none) into the screen row.
    auto draw = [&](const GifPixelType* line) {
      std::fill(row.begin(), row.end(), 0);
      if (line == nullptr) return;
      for (std::size_t fx = 0; fx < frame_width; ++fx) {
        const std::int64_t x = std::int64_t{frame.Left} + std::int64_t(fx);
        if (x < 0 || x >= width) continue;
        const int index = line[fx];
        if (index == transparent || index >= colours->ColorCount) continue;
        const GifColorType& c = colours->Colors[index];
        std::uint8_t* px = &row[std::size_t(x) * 4];
        px[0] = c.Red, px[1] = c.Green, px[2] = c.Blue, px[3] = 255;
      }
    };
    if (frame.Interlace) {
      static constexpr int offsets[] = {0, 4, 2, 1}, steps[] = {8, 8, 4, 2};
      for (int pass = 0; pass < 4; ++pass) {
        for (int y = offsets[pass]; y < frame.Height; y += steps[pass]) {
          if (DGifGetLine(gif.get(), &indices[std::size_t(y) * frame_width], frame.Width) ==
              GIF_ERROR) {
            return gif_refusal(gif->Error);
          }
        }
      }
      for (std::uint32_t y = 0; y < height; ++y) {
        const std::int64_t fy = std::int64_t{y} - frame.Top;
        draw(fy >= 0 && fy < frame.Height ? &indices[std::size_t(fy) * frame_width] : nullptr);
        sink.take_row(row.data());
      }
      return {};
    }
    // Screen rows above the frame are empty; the frame's lines come in order; the
    // lines below the screen are still read, so that damage there is seen.
    std::uint32_t y = 0;
    for (; y < height && std::int64_t{y} < frame.Top; ++y) {
      draw(nullptr);
      sink.take_row(row.data());
    }
    for (int fy = 0; fy < frame.Height; ++fy) {
      if (DGifGetLine(gif.get(), indices.data(), frame.Width) == GIF_ERROR)
        return gif_refusal(gif->Error);
      if (std::int64_t{frame.Top} + fy < 0 || y >= height) continue;
      draw(indices.data());
      sink.take_row(row.data());
      ++y;
    }
    for (; y < height; ++y) {
      draw(nullptr);
      sink.take_row(row.data());
    }
    return {};
  }
}

result<void> encode_gif(const image& picture, byte_output& out) {
  if (picture.shape.type != sample_type::u8) {
    return fail("the GIF encoder takes 8-bit samples only", "encode");
  }
  if (picture.shape.width > 65535 || picture.shape.height > 65535) {
    return fail("GIF pictures are at most 65535 pixels a side", "encode");
  }
  image storage;
  const image& rgba = in_layout(picture, 4, sample_type::u8, storage);
  const std::uint32_t width = rgba.shape.width, height = rgba.shape.height;
  const std::size_t pixels = std::size_t{width} * height;

  // Pixels under half opacity become the transparent index.
  bool any_transparent = false;
  std::map<std::uint32_t, int> exact;
  for (std::size_t i = 0; i < pixels && exact.size() <= 256; ++i) {
    const std::uint8_t* p = &rgba.data[i * 4];
    if (p[3] < 128) {
      any_transparent = true;
      continue;
    }
    exact.emplace(std::uint32_t(p[0]) << 16 | p[1] << 8 | p[2], 0);
  }
  const int limit = any_transparent ? 255 : 256;
  std::vector<GifPixelType> indices(pixels);
  std::vector<GifColorType> palette;
  if (static_cast<int>(exact.size()) <= limit) {
    for (auto& [colour, index] : exact) {
      index = static_cast<int>(palette.size());
      palette.push_back({GifByteType(colour >> 16), GifByteType(colour >> 8), GifByteType(colour)});
    }
    for (std::size_t i = 0; i < pixels; ++i) {
      const std::uint8_t* p = &rgba.data[i * 4];
      if (p[3] >= 128)
        indices[i] = static_cast<GifPixelType>(exact[std::uint32_t(p[0]) << 16 | p[1] << 8 | p[2]]);
    }
  } else {
    std::vector<GifByteType> r(pixels), g(pixels), b(pixels);
    for (std::size_t i = 0; i < pixels; ++i)
      r[i] = rgba.data[i * 4], g[i] = rgba.data[i * 4 + 1], b[i] = rgba.data[i * 4 + 2];
    int size = limit;
    palette.resize(256);
    if (GifQuantizeBuffer(width, height, &size, r.data(), g.data(), b.data(), indices.data(),
                          palette.data()) == GIF_ERROR) {
      return fail("the GIF palette could not be made", "encode");
    }
    palette.resize(static_cast<std::size_t>(size));
  }
  int transparent = NO_TRANSPARENT_COLOR;
  if (any_transparent) {
    transparent = static_cast<int>(palette.size());
    palette.push_back({0, 0, 0});
    for (std::size_t i = 0; i < pixels; ++i) {
      if (rgba.data[i * 4 + 3] < 128) indices[i] = static_cast<GifPixelType>(transparent);
    }
  }
  int bits = 1;
  while ((1 << bits) < static_cast<int>(palette.size())) ++bits;
  palette.resize(std::size_t{1} << bits, GifColorType{0, 0, 0});

  int error = 0;
  GifFileType* gif = EGifOpen(&out, write_to_output, &error);
  if (gif == nullptr) return fail(gif_text(error), "encode");
  ColorMapObject* map = GifMakeMapObject(1 << bits, palette.data());
  auto failed = [&]() -> result<void> {
    const std::string text = gif_text(gif->Error);
    GifFreeMapObject(map);
    EGifCloseFile(gif, &error);
    return fail(text, "encode");
  };
  EGifSetGifVersion(gif, any_transparent);
  if (EGifPutScreenDesc(gif, int(width), int(height), bits, 0, map) == GIF_ERROR) return failed();
  if (any_transparent) {
    GraphicsControlBlock control{};
    control.DisposalMode = DISPOSAL_UNSPECIFIED;
    control.TransparentColor = transparent;
    GifByteType block[4];
    const std::size_t length = EGifGCBToExtension(&control, block);
    if (EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, int(length), block) == GIF_ERROR)
      return failed();
  }
  if (EGifPutImageDesc(gif, 0, 0, int(width), int(height), false, nullptr) == GIF_ERROR)
    return failed();
  for (std::uint32_t y = 0; y < height; ++y) {
    if (EGifPutLine(gif, &indices[std::size_t{y} * width], int(width)) == GIF_ERROR)
      return failed();
  }
  GifFreeMapObject(map);
  if (EGifCloseFile(gif, &error) == GIF_ERROR) return fail(gif_text(error), "encode");
  return out.finish();
}

}  // namespace velmora::commands::picture
