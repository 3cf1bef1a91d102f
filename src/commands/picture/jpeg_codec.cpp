// JPEG through libjpeg-turbo: decoding row by row into a sink, and the encoder
// settings of the import (baseline, Annex K Huffman tables, JFIF 1.02 with a 1:1
// pixel aspect, quality 75, every component sampled 1 × 1, no other metadata).
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

// jpeglib.h needs size_t and FILE declared first.
#include <jerror.h>
#include <jpeglib.h>

#include "commands/picture/codecs.hpp"

namespace velmora::commands::picture {
namespace {

struct error_manager {
  jpeg_error_mgr base;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

// What libjpeg's message means for the teacher: most say the data is damaged.
refusal reason_of(int message_code) {
  switch (message_code) {
    case JERR_NO_SOI:
      return refusal::not_this_format;
    case JERR_BAD_PRECISION:
    case JERR_SOF_UNSUPPORTED:  // lossless (SOF3) and hierarchical JPEG
    case JERR_CONVERSION_NOTIMPL:
    case JERR_NOT_COMPILED:
    case JERR_ARITH_NOTIMPL:
      return refusal::unsupported;
    case JERR_IMAGE_TOO_BIG:
    case JERR_OUT_OF_MEMORY:
      return refusal::too_large;
    default:
      return refusal::damaged;
  }
}

[[noreturn]] void on_error(j_common_ptr info) {
  auto* errors = reinterpret_cast<error_manager*>(info->err);
  (*info->err->format_message)(info, errors->message);
  std::longjmp(errors->jump, 1);
}

// Warnings stay quiet, except that data ending before the picture does is damage:
// libjpeg would fill the rest with grey, and the teacher would keep a broken photo.
void on_message(j_common_ptr info, int level) {
  if (level == -1 && info->err->msg_code == JWRN_JPEG_EOF) on_error(info);
}

// A progressive file may hold any number of scans, and each goes over every block of
// its components however few bytes it takes (runs of empty blocks are a few bits).
// The blocks that the scans go over are counted, and a file that asks for more than
// four passes over the picture plus a thousand blocks a byte is refused, so its
// decoding time stays bounded by its size.
struct scan_budget {
  jpeg_progress_mgr base;
  int last_scan = 0;
  std::uint64_t spent = 0;
  std::uint64_t budget = 0;
};

void on_progress(j_common_ptr info) {
  auto* decompress = reinterpret_cast<j_decompress_ptr>(info);
  auto* scans = reinterpret_cast<scan_budget*>(info->progress);
  if (decompress->input_scan_number == scans->last_scan) return;
  scans->last_scan = decompress->input_scan_number;
  for (int c = 0; c < decompress->comps_in_scan; ++c) {
    const jpeg_component_info* component = decompress->cur_comp_info[c];
    scans->spent += std::uint64_t{component->width_in_blocks} * component->height_in_blocks;
  }
  if (scans->spent > scans->budget) {
    auto* errors = reinterpret_cast<error_manager*>(info->err);
    std::snprintf(errors->message, JMSG_LENGTH_MAX,
                  "the JPEG file asks for more scans than its size can hold");
    errors->base.msg_code = 0;  // damage, whatever libjpeg said last
    std::longjmp(errors->jump, 1);
  }
}

}  // namespace

result<void> decode_jpeg(std::span<const std::uint8_t> bytes, row_sink& sink) {
  // Everything with a destructor lives outside the part that libjpeg may leave by
  // longjmp, so the jump skips no C++ clean-up.
  jpeg_decompress_struct info{};
  error_manager errors{};
  std::vector<std::uint8_t> row;
  std::vector<std::uint8_t> converted;
  result<void> outcome;

  info.err = jpeg_std_error(&errors.base);
  errors.base.error_exit = on_error;
  errors.base.emit_message = on_message;
  if (setjmp(errors.jump)) {
    const refusal why = reason_of(errors.base.msg_code);
    jpeg_destroy_decompress(&info);
    return refuse(why, errors.message);
  }
  jpeg_create_decompress(&info);
  scan_budget scans{};
  scans.base.progress_monitor = on_progress;
  info.progress = &scans.base;
  jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&info, TRUE);
  switch (info.jpeg_color_space) {
    case JCS_GRAYSCALE:
      info.out_color_space = JCS_GRAYSCALE;
      break;
    case JCS_CMYK:
    case JCS_YCCK:
      info.out_color_space = JCS_CMYK;
      break;
    default:
      info.out_color_space = JCS_RGB;
      break;
  }
  jpeg_calc_output_dimensions(&info);
  {
    const layout shape{info.output_width, info.output_height,
                       static_cast<std::uint8_t>(info.out_color_space == JCS_GRAYSCALE ? 1 : 3),
                       sample_type::u8};
    outcome = sink.start(shape);
  }
  if (!outcome) {
    jpeg_destroy_decompress(&info);
    return outcome;
  }
  // A progressive or multi-scan file is held whole as coefficients (two bytes each)
  // before any row comes out: libjpeg refuses it when that passes what the limit leaves.
  info.mem->max_memory_to_use =
      static_cast<long>(max_decoded_bytes -
                        std::min<std::uint64_t>(
                            max_decoded_bytes, std::uint64_t{info.output_width} *
                                                   info.output_height * info.out_color_components));
  {
    std::uint64_t blocks = 0;
    for (int c = 0; c < info.num_components; ++c) {
      blocks +=
          std::uint64_t{info.comp_info[c].width_in_blocks} * info.comp_info[c].height_in_blocks;
    }
    scans.budget = 4 * blocks + 1024 * std::uint64_t{bytes.size()};
  }
  jpeg_start_decompress(&info);
  row.resize(std::size_t{info.output_width} * info.output_components);
  if (info.out_color_space == JCS_CMYK) converted.resize(std::size_t{info.output_width} * 3);
  while (info.output_scanline < info.output_height) {
    // Colour rows go straight into the sink's space when it offers one.
    std::uint8_t* into = info.out_color_space != JCS_CMYK ? sink.row_space() : nullptr;
    if (into == nullptr) into = row.data();
    JSAMPROW rows[1] = {into};
    if (jpeg_read_scanlines(&info, rows, 1) != 1) continue;
    if (info.out_color_space != JCS_CMYK) {
      sink.take_row(into);
      continue;
    }
    // Adobe writes CMYK inverted; either way the colour is (1 − C)(1 − K) …
    const bool inverted = info.saw_Adobe_marker;
    for (std::size_t x = 0; x < info.output_width; ++x) {
      const std::uint8_t* p = row.data() + x * 4;
      const unsigned k = inverted ? p[3] : 255u - p[3];
      for (int c = 0; c < 3; ++c) {
        const unsigned ink = inverted ? p[c] : 255u - p[c];
        converted[x * 3 + c] = static_cast<std::uint8_t>((ink * k + 127) / 255);
      }
    }
    sink.take_row(converted.data());
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return {};
}

namespace {

// libjpeg's destination: 64 KiB at a time into the output.
struct output_destination {
  jpeg_destination_mgr base;
  byte_output* out;
  JOCTET buffer[64 * 1024];
};

void start_destination(j_compress_ptr info) {
  auto* d = reinterpret_cast<output_destination*>(info->dest);
  d->base.next_output_byte = d->buffer;
  d->base.free_in_buffer = sizeof d->buffer;
}

boolean empty_destination(j_compress_ptr info) {
  auto* d = reinterpret_cast<output_destination*>(info->dest);
  d->out->write(d->buffer, sizeof d->buffer);
  start_destination(info);
  return TRUE;
}

void end_destination(j_compress_ptr info) {
  auto* d = reinterpret_cast<output_destination*>(info->dest);
  d->out->write(d->buffer, sizeof d->buffer - d->base.free_in_buffer);
}

}  // namespace

result<void> encode_jpeg(const image& picture, byte_output& out) {
  const layout& shape = picture.shape;
  if (shape.type != sample_type::u8) {
    return refuse_save(
        save_refusal::samples,
        "the JPEG encoder takes 8-bit samples only, not " +
            std::string(shape.type == sample_type::u16 ? "16-bit" : "floating-point") + " ones");
  }
  // JPEG's header holds sides up to 65,535 pixels, but libjpeg writes no more than
  // JPEG_MAX_DIMENSION (65,500): the picture is refused before anything is written.
  if (shape.width > JPEG_MAX_DIMENSION || shape.height > JPEG_MAX_DIMENSION || shape.width == 0 ||
      shape.height == 0) {
    return refuse_save(save_refusal::too_large, "the JPEG encoder takes sides of 1 to " +
                                                    std::to_string(JPEG_MAX_DIMENSION) +
                                                    " pixels, not " + std::to_string(shape.width) +
                                                    " x " + std::to_string(shape.height));
  }

  jpeg_compress_struct info{};
  error_manager errors{};
  auto destination = std::make_unique<output_destination>();
  destination->out = &out;
  destination->base.init_destination = start_destination;
  destination->base.empty_output_buffer = empty_destination;
  destination->base.term_destination = end_destination;
  std::vector<std::uint8_t> grey_row;

  info.err = jpeg_std_error(&errors.base);
  errors.base.error_exit = on_error;
  if (setjmp(errors.jump)) {
    jpeg_destroy_compress(&info);
    return refuse_save(save_refusal::failed, errors.message);
  }
  jpeg_create_compress(&info);
  info.dest = &destination->base;
  info.image_width = shape.width;
  info.image_height = shape.height;
  switch (shape.channels) {
    case 1:
    case 2:  // grey with alpha: the alpha is dropped below
      info.input_components = 1;
      info.in_color_space = JCS_GRAYSCALE;
      break;
    case 3:
      info.input_components = 3;
      info.in_color_space = JCS_RGB;
      break;
    default:  // libjpeg-turbo skips the fourth byte of each pixel
      info.input_components = 4;
      info.in_color_space = JCS_EXT_RGBA;
      break;
  }
  jpeg_set_defaults(&info);
  // JFIF 1.02, aspect 1:1 (no unit), no thumbnail; nothing else is written.
  info.write_JFIF_header = TRUE;
  info.JFIF_major_version = 1;
  info.JFIF_minor_version = 2;
  info.density_unit = 0;
  info.X_density = 1;
  info.Y_density = 1;
  info.write_Adobe_marker = FALSE;
  // Annex K tables scaled by the IJG rule, limited to baseline values.
  jpeg_set_quality(&info, 75, TRUE);
  info.optimize_coding = FALSE;  // the typical Huffman tables of Annex K
  info.arith_code = FALSE;
  info.dct_method = JDCT_ISLOW;
  for (int c = 0; c < info.num_components; ++c) {
    info.comp_info[c].h_samp_factor = 1;
    info.comp_info[c].v_samp_factor = 1;
  }
  jpeg_start_compress(&info, TRUE);
  if (shape.channels == 2) grey_row.resize(shape.width);
  while (info.next_scanline < info.image_height) {
    const std::uint8_t* source = picture.row(info.next_scanline);
    if (shape.channels == 2) {
      for (std::uint32_t x = 0; x < shape.width; ++x) grey_row[x] = source[x * 2];
      source = grey_row.data();
    }
    JSAMPROW rows[1] = {const_cast<JSAMPROW>(source)};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  return out.finish();
}

}  // namespace velmora::commands::picture
