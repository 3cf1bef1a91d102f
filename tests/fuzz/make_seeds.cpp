// Writes the seed inputs of the picture import's fuzz target: small real files of
// every format the import reads, each behind the byte that names its extension
// (the index in picture_import_fuzz.cpp's table). Run by hand when the seeds change:
//   make_seeds tests/fuzz/corpus
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>
#include <png.h>
#include <webp/encode.h>

#include "commands/picture/codecs.hpp"
#include "foreign_pictures.hpp"

namespace {

using namespace velmora::commands::picture;
using bytes = std::vector<std::uint8_t>;

// The order matters, not just the names: a seed stores an entry's position, and the target picks
// its extension by that byte modulo 17. An entry put in the middle would shift the ones behind it,
// so "webp" would no longer be 3 and old seeds would reach another decoder.
const char* const extensions[] = {"jpg", "png", "gif", "webp", "pbm", "pgm", "ppm", "pam", "tif",
                                  "tga", "bmp", "ico", "exr",  "ff",  "qoi", "dds", "hdr"};

// Set from the command line before the first save, which builds its path from it; the folder must
// already exist, as opening a stream creates a file but no directory.
std::string folder;

// The extension must be an entry of the table, because the search stops only on a match. It picks
// the decoder and is separate from the name, which is free text for whoever reads the corpus.
void save(const std::string& name, const char* extension, const bytes& file) {
  std::uint8_t selector = 0;
  while (std::strcmp(extensions[selector], extension) != 0) ++selector;
  std::ofstream out(folder + "/seed-" + name, std::ios::binary);
  // One selector byte goes in front, so a "gif" seed starts with the byte 2 and the real file
  // begins at offset 1, where the target starts reading it.
  out.put(char(selector));
  out.write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
}

// Soft colour gradients with a few edges, in any layout.
image picture(std::uint32_t width, std::uint32_t height, std::uint8_t channels, sample_type type) {
  // The picture is drawn once as 8-bit RGBA and converted at the end, so the layouts a caller can
  // ask for share one drawing routine.
  image rgba = image::blank({width, height, 4, sample_type::u8});
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      std::uint8_t* p = rgba.row(y) + std::size_t{x} * 4;
      // Dividing by the width rather than by the last index keeps a one-pixel side valid. The ramp
      // stops short of 255: at width 40 the last column gets 39 * 255 / 40 = 248.
      p[0] = std::uint8_t(x * 255 / width);
      p[1] = std::uint8_t(y * 255 / height);
      // Tiles of 7 by 5 pixels alternate between 200 and 40 and give the hard edges: pixel (7, 0)
      // adds up to 1 and gets 200, pixel (7, 5) adds up to 2 and gets 40.
      p[2] = (x / 7 + y / 5) % 2 ? 200 : 40;
      // The left half is opaque and the right half translucent, so formats with alpha get both
      // kinds of pixel.
      p[3] = x < width / 2 ? 255 : 128;
    }
  }
  return converted(rgba, channels, type);
}

// Runs the program's own encoder. The extension must be one that format_for_extension knows, as
// its result is dereferenced unchecked; a refused picture ends the whole run with status 1,
// leaving the seeds saved before it in place.
bytes encoded(const char* extension, const image& source) {
  auto out = encode(*format_for_extension(extension), extension, source);
  if (!out) {
    std::fprintf(stderr, "%s: %s\n", extension, out.error().message.c_str());
    std::exit(1);
  }
  return *out;
}

// Uses libjpeg directly to control scan order and the EXIF marker. Rows are passed as they are, so
// the picture must hold 8-bit samples in one channel (grey) or three (RGB). Orientation 0 means no
// marker at all.
bytes jpeg(const image& rgb, bool progressive, int orientation) {
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  // The error manager has to be in place before the compressor is created, since creation can
  // already report errors. The standard one ends the process on a fatal error, which is why the
  // calls below check nothing.
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // Starting from a null buffer makes the library allocate and grow the memory itself; the caller
  // has to free it.
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = rgb.shape.width;
  info.image_height = rgb.shape.height;
  info.input_components = rgb.shape.channels;
  info.in_color_space = rgb.shape.channels == 1 ? JCS_GRAYSCALE : JCS_RGB;
  // The defaults depend on the input colour space, so that is set first; quality and progression
  // adjust the defaults and must follow them.
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 70, TRUE);
  if (progressive) jpeg_simple_progression(&info);
  jpeg_start_compress(&info, TRUE);
  if (orientation != 0) {
    const std::uint8_t exif[] = {'E', 'x',  'i',  'f', 0,
                                 0,   'I',  'I',  42,  0,
                                 8,   0,    0,    0,   1,
                                 0,   0x12, 0x01, 3,   0,
                                 1,   0,    0,    0,   std::uint8_t(orientation),
                                 0,   0,    0,    0,   0,
                                 0,   0};
    // libjpeg accepts extra markers only between the start of compression and the first scanline.
    jpeg_write_marker(&info, JPEG_APP0 + 1, exif, sizeof exif);
  }
  // The library advances next_scanline with each row written, so the loop needs no counter of its
  // own.
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(rgb.row(info.next_scanline));
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  // Buffer and size are final only once compression has finished. Destroying the compressor does
  // not release the buffer, so it is copied here and then freed.
  bytes out(buffer, buffer + size);
  std::free(buffer);
  return out;
}

// libpng calls this many times for one file, with pieces of any size, so it appends; the target
// vector is the pointer registered with png_set_write_fn.
void png_append(png_structp png, png_bytep data, png_size_t size) {
  auto* out = static_cast<bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + size);
}

// A palette PNG, interlaced: what our own encoder never writes.
bytes interlaced_palette_png(std::uint32_t width, std::uint32_t height) {
  bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &out, png_append, nullptr);
  // Four bits per pixel allow 16 palette entries and pack two pixels into a byte.
  png_set_IHDR(png, info, width, height, 4, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_ADAM7,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_color palette[16];
  png_byte alpha[16];
  // Alpha climbs in steps of 17 from 0 for entry 0 to 15 * 17 = 255 for entry 15, so the palette
  // runs from transparent to opaque.
  for (int i = 0; i < 16; ++i)
    palette[i] = {png_byte(i * 16), png_byte(255 - i * 16), 90}, alpha[i] = png_byte(i * 17);
  png_set_PLTE(png, info, palette, 16);
  png_set_tRNS(png, info, alpha, 16, nullptr);
  png_write_info(png, info);
  // With interlace handling on, libpng picks each pass's pixels out of full rows, so the whole
  // picture has to be handed over once per pass, seven times for Adam7.
  const int passes = png_set_interlace_handling(png);
  // Rounded up for odd widths: 33 pixels take 17 bytes, the last of them half used.
  std::vector<png_byte> row((width + 1) / 2);
  for (int pass = 0; pass < passes; ++pass) {
    for (std::uint32_t y = 0; y < height; ++y) {
      // Pixels depend on x and y but not on the pass, because every pass must see the same
      // picture. The left pixel sits in the high four bits, and the modulo keeps both inside the
      // palette.
      for (std::uint32_t x = 0; x < row.size(); ++x)
        row[x] = png_byte(((x + y) % 16) << 4 | (x * 3 + y) % 16);
      png_write_row(png, row.data());
    }
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

// Takes 8-bit RGB and uses libwebp's simple lossy call at quality 60. The library allocates the
// output, so it must go back through WebPFree.
bytes lossy_webp(const image& rgb) {
  std::uint8_t* output = nullptr;
  const std::size_t size =
      WebPEncodeRGB(rgb.data.data(), int(rgb.shape.width), int(rgb.shape.height),
                    int(rgb.shape.row_bytes()), 60, &output);
  bytes out(output, output + size);
  WebPFree(output);
  return out;
}

// Appends the low byte first whatever the host's byte order: 40 becomes 40, 0, 0, 0.
void le32(bytes& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(std::uint8_t(v >> (8 * i)));
}

// Builds a header of 128 bytes, zero except where set, and filler pixel data of the size that
// header implies. A four_cc gives block-compressed data; null gives plain 32-bit pixels described
// by channel masks.
bytes dds(const char* four_cc, std::uint32_t width, std::uint32_t height) {
  bytes out(128, 0);
  std::memcpy(out.data(), "DDS ", 4);
  out[4] = 124;
  std::memcpy(&out[12], &height, 4);
  std::memcpy(&out[16], &width, 4);
  out[76] = 32;
  // Blocks cover 4 by 4 pixels and partial ones count whole: 10 by 6 gives 3 * 2 = 6 blocks, so 96
  // bytes for DXT3 at 16 bytes each.
  const std::size_t blocks = ((width + 3) / 4) * ((height + 3) / 4);
  std::size_t data = 0;
  if (four_cc != nullptr) {
    out[80] = 0x4;
    std::memcpy(&out[84], four_cc, 4);
    data = blocks * (std::strcmp(four_cc, "DXT1") == 0 ? 8 : 16);
  } else {
    out[80] = 0x40 | 0x1;
    out[88] = 32;
    const std::uint32_t masks[4] = {0xFF0000, 0xFF00, 0xFF, 0xFF000000};
    std::memcpy(&out[92], masks, 16);
    data = std::size_t{width} * height * 4;
  }
  // The content is arbitrary but repeatable; what has to be right is the length.
  for (std::size_t i = 0; i < data; ++i) out.push_back(std::uint8_t(i * 37 + i / 11));
  return out;
}

// Writes run-length rows for widths from 8 to 32767, the range that row form covers, and flat
// four-byte pixels otherwise.
bytes hdr(std::uint32_t width, std::uint32_t height) {
  const std::string header = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y " + std::to_string(height) +
                             " +X " + std::to_string(width) + "\n";
  bytes out(header.begin(), header.end());
  for (std::uint32_t y = 0; y < height; ++y) {
    if (width >= 8 && width < 32768) {
      // Each run-length row opens with its own width, high byte first: 900 is stored as 3, 132.
      out.insert(out.end(), {2, 2, std::uint8_t(width >> 8), std::uint8_t(width)});
      // Within such a row the channels are stored one after another, not interleaved, and each
      // must add up to exactly the width.
      for (int channel = 0; channel < 4; ++channel) {
        std::uint32_t x = 0;
        while (x < width) {  // alternating runs and dumps of up to 100 values
          // At width 900 this makes nine stretches of 100, five runs and four dumps. A run of 100
          // is written as the count 228 and one value, a dump as the count 100 and 100 values.
          const std::uint32_t n = std::min<std::uint32_t>(100, width - x);
          if ((x / 100) % 2 == 0) {
            out.insert(out.end(), {std::uint8_t(128 + std::min<std::uint32_t>(n, 127)),
                                   std::uint8_t(channel == 3 ? 129 : 100 + y)});
            x += std::min<std::uint32_t>(n, 127);
          } else {
            out.push_back(std::uint8_t(n));
            for (std::uint32_t i = 0; i < n; ++i)
              out.push_back(std::uint8_t(channel == 3 ? 128 : i * 2));
            x += n;
          }
        }
      }
    } else {
      for (std::uint32_t x = 0; x < width; ++x)
        out.insert(out.end(), {std::uint8_t(x * 20), 90, 60, 129});
    }
  }
  return out;
}

// An ICO with one 24-bit bitmap entry and its transparency mask.
bytes ico_bitmap(std::uint32_t side) {
  // The side is stored in one byte here, so it must stay below 256. These 14 bytes and the two
  // fields added at the end make up the 22 bytes before the bitmap.
  bytes out = {0, 0, 1, 0, 1, 0, std::uint8_t(side), std::uint8_t(side), 0, 0, 1, 0, 24, 0};
  bytes dib;
  le32(dib, 40);
  le32(dib, side);
  // An icon's bitmap states double height because the mask rows follow the colour rows.
  le32(dib, side * 2);
  dib.insert(dib.end(), {1, 0, 24, 0});
  for (int i = 0; i < 6; ++i) le32(dib, 0);
  // Both kinds of row are padded to four bytes: side 16 gives 48 bytes of colour and 4 of mask per
  // row.
  const std::size_t stride = (side * 3 + 3) / 4 * 4, mask = (side + 31) / 32 * 4;
  for (std::uint32_t y = 0; y < side; ++y) {
    for (std::size_t i = 0; i < stride; ++i) dib.push_back(std::uint8_t(i * 5 + y * 9));
  }
  for (std::uint32_t y = 0; y < side; ++y) {
    for (std::size_t i = 0; i < mask; ++i) dib.push_back(std::uint8_t(y % 3 == 0 ? 0xF0 : 0));
  }
  // The size is known only once the bitmap is complete, hence the separate buffer: 40 + 16 * 48 +
  // 16 * 4 = 872 for side 16.
  le32(out, std::uint32_t(dib.size()));
  le32(out, 22);
  out.insert(out.end(), dib.begin(), dib.end());
  return out;
}

bytes text(const std::string& s) {
  return bytes(s.begin(), s.end());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  folder = argv[1];
  const image small_rgb = picture(40, 30, 3, sample_type::u8);
  const image wide_rgb = picture(900, 6, 3, sample_type::u8);  // shrunk by the import
  const image wide_rgba = picture(900, 4, 4, sample_type::u8);
  const image wide_grey = picture(900, 5, 1, sample_type::u8);

  // The sides differ, so a quarter turn that fails to swap them would show.
  save("orientation-6.jpg", "jpg", jpeg(picture(48, 32, 3, sample_type::u8), false, 6));
  save("progressive-orientation-3.jpg", "jpg", jpeg(wide_rgb, true, 3));
  save("grey.jpg", "jpg", jpeg(picture(24, 16, 1, sample_type::u8), false, 0));
  save("wide.png", "png", encoded("png", wide_rgba));
  save("deep.png", "png", encoded("png", picture(30, 20, 2, sample_type::u16)));
  save("interlaced-palette.png", "png", interlaced_palette_png(33, 17));
  save("wide.gif", "gif", encoded("gif", wide_rgba));
  save("small.gif", "gif", encoded("gif", small_rgb));
  save("lossless.webp", "webp", encoded("webp", wide_rgba));
  save("lossy.webp", "webp", lossy_webp(small_rgb));
  save("raw.pbm", "pbm", encoded("pbm", wide_grey));
  save("raw.pgm", "pgm", encoded("pgm", picture(30, 20, 1, sample_type::u16)));
  save("raw.ppm", "ppm", encoded("ppm", wide_rgb));
  save("raw.pam", "pam", encoded("pam", picture(30, 20, 4, sample_type::u8)));
  // The plain text forms are written by hand to cover a comment, digits with and without spaces
  // between them, a maximum of 1000 that does not fit a byte, and a file all on one line.
  save("plain.pbm", "pbm", text("P1\n# a comment\n4 3\n0 1 0 1\n1010\n0 0 1 1\n"));
  save("plain.pgm", "pgm", text("P2\n3 2\n1000\n0 500 1000\n999 1 2\n"));
  save("plain.ppm", "ppm", text("P3 2 2 255 255 0 0 0 255 0 0 0 255 9 9 9\n"));
  save("colour.tif", "tif", encoded("tif", wide_rgb));
  save("deep.tif", "tif", encoded("tif", picture(30, 20, 4, sample_type::u16)));
  save("float.tif", "tif", encoded("tif", picture(20, 10, 1, sample_type::f32)));
  save("small.tga", "tga", encoded("tga", small_rgb));
  save("wide.tga", "tga", encoded("tga", wide_rgba));
  save("small.bmp", "bmp", encoded("bmp", small_rgb));
  save("wide.bmp", "bmp", encoded("bmp", wide_rgba));
  save("png-entry.ico", "ico", encoded("ico", picture(32, 32, 4, sample_type::u8)));
  save("bitmap-entry.ico", "ico", ico_bitmap(16));
  save("colour.exr", "exr", encoded("exr", picture(30, 20, 4, sample_type::f32)));
  save("grey.exr", "exr", encoded("exr", picture(900, 2, 1, sample_type::f32)));
  save("small.ff", "ff", encoded("ff", picture(30, 20, 4, sample_type::u16)));
  save("small.qoi", "qoi", encoded("qoi", small_rgb));
  save("wide.qoi", "qoi", encoded("qoi", wide_rgba));
  save("dxt1.dds", "dds", dds("DXT1", 16, 8));
  // Neither side is a multiple of four, so the right and bottom blocks are only partly used.
  save("dxt3.dds", "dds", dds("DXT3", 10, 6));
  save("dxt5.dds", "dds", dds("DXT5", 8, 8));
  save("plain.dds", "dds", dds(nullptr, 12, 4));
  // The widths select the two row forms: 900 is run-length coded, 4 is too narrow and stays flat.
  save("run-length.hdr", "hdr", hdr(900, 3));
  save("flat.hdr", "hdr", hdr(4, 4));
  // Forms that other programs write: top-down and 56-byte-header BMP, right-to-left
  // TGA, GIF whose code table fills up without a clear code.
  for (const auto& picture : velmora::tests::foreign_pictures())
    save(picture.name + "." + picture.extension, picture.extension.c_str(), picture.file);
  return 0;
}
