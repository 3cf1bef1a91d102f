#include "shell/pdf_photos.hpp"

#include <jpeglib.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <csetjmp>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <qpdf/Buffer.hh>
#include <qpdf/Pl_Buffer.hh>
#include <qpdf/Pl_DCT.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "core/file_io.hpp"
#include "shell/jpeg_errors.hpp"
#include "shell/print_stand_in.hpp"

namespace velmora::shell {
namespace {

// Below this many pixels on a side an image is an icon or a rule, not a photo.
constexpr long long smallest_side = 64;

// Past this many bytes of pixels (a page-sized scan at 300 dpi is 26 MB) an
// image stays as it is: each encoding thread holds one image's pixels.
constexpr long long largest_pixel_bytes = 64ll * 1024 * 1024;

// At most this many encoding threads, whatever the cores: enough to hide the
// work, and a bound on the pixels held at once.
constexpr unsigned most_threads = 4;

// JPEG settings for a photo: the quality asked for, and every component at
// full resolution (no chroma subsampling), as the picture import stores the
// photos, so that a thin coloured line in a child's drawing keeps its colour.
class photo_settings : public Pl_DCT::CompressConfig {
 public:
  explicit photo_settings(int quality) : m_quality(quality) {}
  void apply(jpeg_compress_struct* info) override {
    jpeg_set_quality(info, m_quality, TRUE);
    for (int i = 0; i < info->num_components; ++i) {
      info->comp_info[i].h_samp_factor = 1;
      info->comp_info[i].v_samp_factor = 1;
    }
  }

 private:
  int m_quality;
};

// The number of colour components of an image's colour space when it is one
// a JPEG holds as it is (grey or RGB, as a device space or an ICC profile),
// else 0.
int jpeg_components(QPDFObjectHandle space) {
  if (space.isName()) {
    if (space.getName() == "/DeviceRGB") return 3;
    if (space.getName() == "/DeviceGray") return 1;
    return 0;
  }
  if (space.isArray() && space.getArrayNItems() == 2 &&
      space.getArrayItem(0).isNameAndEquals("/ICCBased") && space.getArrayItem(1).isStream()) {
    QPDFObjectHandle n = space.getArrayItem(1).getDict().getKey("/N");
    if (n.isInteger() && (n.getIntValue() == 3 || n.getIntValue() == 1))
      return static_cast<int>(n.getIntValue());
  }
  return 0;
}

bool deflated_only(QPDFObjectHandle filter) {
  if (filter.isNameAndEquals("/FlateDecode")) return true;
  return filter.isArray() && filter.getArrayNItems() == 1 &&
         filter.getArrayItem(0).isNameAndEquals("/FlateDecode");
}

// An image XObject that may become a JPEG: its width, height and components;
// components 0 when it must stay as it is.
struct candidate {
  long long width = 0;
  long long height = 0;
  int components = 0;
};

candidate photo_candidate(QPDFObjectHandle image) {
  QPDFObjectHandle dict = image.getDict();
  QPDFObjectHandle width = dict.getKey("/Width");
  QPDFObjectHandle height = dict.getKey("/Height");
  QPDFObjectHandle bits = dict.getKey("/BitsPerComponent");
  if (!width.isInteger() || !height.isInteger() || !bits.isInteger() || bits.getIntValue() != 8)
    return {};
  // A stencil mask, a colour-key mask (exact colours a lossy code would
  // move), a decode array or an alternate version all say more than pixels.
  if (dict.getKey("/ImageMask").isBool() && dict.getKey("/ImageMask").getBoolValue()) return {};
  if (dict.hasKey("/Mask") || dict.hasKey("/Decode") || dict.hasKey("/Alternates")) return {};
  if (!deflated_only(dict.getKey("/Filter"))) return {};
  if (width.getIntValue() < smallest_side || height.getIntValue() < smallest_side) return {};
  if (width.getIntValue() > JPEG_MAX_DIMENSION || height.getIntValue() > JPEG_MAX_DIMENSION)
    return {};
  const int components = jpeg_components(dict.getKey("/ColorSpace"));
  if (width.getIntValue() * height.getIntValue() * components > largest_pixel_bytes) return {};
  return {width.getIntValue(), height.getIntValue(), components};
}

// The images that stand as another image's soft mask or mask: they hold
// coverage, not colour, and stay exact.
std::set<QPDFObjGen> masks_of(const std::vector<QPDFObjectHandle>& objects) {
  std::set<QPDFObjGen> masks;
  for (QPDFObjectHandle object : objects) {
    if (!object.isStream()) continue;
    QPDFObjectHandle dict = object.getDict();
    for (const char* key : {"/SMask", "/Mask"}) {
      QPDFObjectHandle mask = dict.getKey(key);
      if (mask.isStream()) masks.insert(mask.getObjGen());
    }
  }
  return masks;
}

// One photo on its way to JPEG: its stream as stored (or its pixels, when
// qpdf had to undo a predictor), and the JPEG once made.
struct photo_work {
  QPDFObjectHandle image;
  candidate size;
  std::string stored;  // the deflated bytes, or the pixels themselves
  bool inflated = false;
  std::size_t deflated_size = 0;
  std::string jpeg;
  bool kept = false;         // `jpeg` holds the bytes of a JPEG file the page showed
  std::string stand_in_for;  // the path of the file it stood for, if a stand-in
};

// The pixels of a deflated stream, which must hold exactly `expected` bytes;
// empty when it does not (cut short, longer, or not deflated data).
std::string inflate_exactly(const std::string& deflated, std::size_t expected) {
  std::string pixels(expected, '\0');
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return {};
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(deflated.data()));
  z.avail_in = static_cast<uInt>(deflated.size());
  z.next_out = reinterpret_cast<Bytef*>(pixels.data());
  z.avail_out = static_cast<uInt>(expected);
  const int status = inflate(&z, Z_FINISH);
  const bool whole = status == Z_STREAM_END && z.avail_out == 0;
  inflateEnd(&z);
  return whole ? pixels : std::string();
}

// Runs `job(i)` for each i below `count` on as many threads as the machine
// has cores, up to most_threads (a booklet's forty photos take a third of a
// second on one), each thread taking the next i not yet taken. The first
// fault is thrown again once all have ended.
template <typename Job>
void in_parallel(std::size_t count, const Job& job) {
  const unsigned cores = std::clamp(std::thread::hardware_concurrency(), 1u, most_threads);
  const auto wanted = static_cast<unsigned>(std::min<std::size_t>(cores, count));
  std::atomic<std::size_t> next{0};
  std::exception_ptr fault;
  std::atomic<bool> faulted{false};
  auto work = [&] {
    for (std::size_t i; (i = next++) < count;) {
      try {
        job(i);
      } catch (...) {
        if (!faulted.exchange(true)) fault = std::current_exception();
      }
    }
  };
  std::vector<std::thread> threads;
  for (unsigned t = 1; t < wanted; ++t) threads.emplace_back(work);
  work();
  for (std::thread& t : threads) t.join();
  if (fault) std::rethrow_exception(fault);
}

// A picture's size: width, height and components.
using pixel_size = std::tuple<long long, long long, int>;

// A cheap check of a picture's pixels (their CRC-32), to find the shown file
// that may hold them; a match is then confirmed byte for byte.
std::uint32_t check_of(const std::string& pixels) {
  return static_cast<std::uint32_t>(crc32_z(
      crc32_z(0, nullptr, 0), reinterpret_cast<const Bytef*>(pixels.data()), pixels.size()));
}

// A JPEG file the page showed: its bytes, its size as a stand-in's when it
// may have one, and, when its decoded size is that of a printed photo, the
// check of its decoded pixels.
struct shown_jpeg {
  std::string path;
  std::string bytes;
  std::optional<jpeg_frame> stand_in;
  pixel_size size{};
  std::uint32_t check = 0;
  bool usable = false;
};

// Decodes a JPEG file into `pixels` as the web view decodes it (libjpeg-turbo,
// the library both use, with its exact integer transform and smooth chroma
// upsampling) when its size is one of `wanted`, and gives that size. False
// when it is not, or when the file is no JPEG of grey or colour pixels, or is
// cut short or damaged. Runs on any thread.
bool decode_jpeg(const std::string& bytes, const std::set<pixel_size>& wanted, pixel_size& size,
                 std::string& pixels) {
  if (bytes.size() < 3 || static_cast<unsigned char>(bytes[0]) != 0xFF ||
      static_cast<unsigned char>(bytes[1]) != 0xD8)
    return false;
  jpeg_decompress_struct info{};
  jpeg_failure failure{};
  jump_on_errors(info, failure);
  // Nothing with a destructor is made from here to the decoder's end: a
  // fault jumps back to this point.
  if (setjmp(failure.jump)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()),
               static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&info, TRUE);
  const bool colour = info.jpeg_color_space == JCS_YCbCr || info.jpeg_color_space == JCS_RGB;
  const bool grey = info.jpeg_color_space == JCS_GRAYSCALE;
  const int components = colour ? 3 : grey ? 1 : 0;
  size = {info.image_width, info.image_height, components};
  if (components == 0 || !wanted.count(size)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  info.out_color_space = colour ? JCS_RGB : JCS_GRAYSCALE;
  info.dct_method = JDCT_ISLOW;
  info.do_fancy_upsampling = TRUE;
  jpeg_start_decompress(&info);
  const std::size_t row = static_cast<std::size_t>(info.output_width) * components;
  pixels.resize(row * info.output_height);
  while (info.output_scanline < info.output_height) {
    JSAMPROW at = reinterpret_cast<JSAMPROW>(pixels.data()) + row * info.output_scanline;
    jpeg_read_scanlines(&info, &at, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  // A file with damaged data decodes with a warning, and made-up pixels.
  return failure.num_warnings == 0;
}

// Reads the JPEG files the page showed, on the threads, and the size of
// those that may have a stand-in.
std::vector<shown_jpeg> read_shown_jpegs(const std::vector<std::string>& paths) {
  std::vector<shown_jpeg> shown;
  for (const std::string& path : paths) shown.push_back({.path = path});
  in_parallel(shown.size(), [&](std::size_t i) {
    shown_jpeg& s = shown[i];
    std::ifstream in(s.path, std::ios::binary);
    if (!in) return;
    in.seekg(0, std::ios::end);
    const std::streamoff length = in.tellg();
    if (length <= 0 || length > largest_pixel_bytes) return;
    in.seekg(0);
    s.bytes.assign(std::istreambuf_iterator<char>(in), {});
    s.stand_in = stand_in_frame(s.bytes);
  });
  std::erase_if(shown, [](const shown_jpeg& s) { return s.bytes.empty(); });
  return shown;
}

// Decodes, on the threads, the shown files whose decoded size is that of a
// printed photo, for the check of their pixels; the others are read no
// further than their header.
void check_shown_jpegs(std::vector<shown_jpeg>& shown, const std::set<pixel_size>& wanted) {
  if (wanted.empty()) return;
  in_parallel(shown.size(), [&](std::size_t i) {
    shown_jpeg& s = shown[i];
    std::string pixels;
    s.usable = decode_jpeg(s.bytes, wanted, s.size, pixels);
    if (s.usable) s.check = check_of(pixels);
  });
}

// Whether `pixels` are exactly the pixels of the shown file: decoded again
// and compared, so that no chance match of the checks can swap a photo.
bool shows_exactly(const shown_jpeg& shown, const std::string& pixels) {
  pixel_size size{};
  std::string decoded;
  return decode_jpeg(shown.bytes, {shown.size}, size, decoded) && decoded == pixels;
}

using shown_by_pixels = std::multimap<std::pair<pixel_size, std::uint32_t>, const shown_jpeg*>;

// The pixels of a photo; empty when its stream does not hold them exactly.
std::string pixels_of(const photo_work& work) {
  const candidate& c = work.size;
  const auto expected = static_cast<std::size_t>(c.width * c.height * c.components);
  if (work.inflated) return work.stored.size() == expected ? work.stored : std::string();
  return inflate_exactly(work.stored, expected);
}

// The first `count` bytes of a photo's pixels (fewer when its stream holds
// fewer), without inflating the rest.
std::string first_pixels(const photo_work& work, std::size_t count) {
  if (work.inflated) return work.stored.substr(0, count);
  std::string pixels(count, '\0');
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return {};
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(work.stored.data()));
  z.avail_in = static_cast<uInt>(work.stored.size());
  z.next_out = reinterpret_cast<Bytef*>(pixels.data());
  z.avail_out = static_cast<uInt>(count);
  inflate(&z, Z_SYNC_FLUSH);
  pixels.resize(count - z.avail_out);
  inflateEnd(&z);
  return pixels;
}

// Makes the JPEG of one photo. A photo whose pixels are exactly those of a
// JPEG file the page showed takes that file's bytes when they are smaller
// than the deflated stream: nothing is lost, and the file is the teacher's
// own. Any other photo is encoded, kept only when its JPEG takes at most half
// of the deflated stream: line art and flat colours deflate well and keep
// their exact pixels. Runs on any thread: it touches no qpdf object.
void encode_photo(photo_work& work, int quality, const shown_by_pixels& shown) {
  const candidate& c = work.size;
  const std::string pixels = pixels_of(work);
  if (pixels.empty()) return;
  if (!shown.empty()) {
    const auto [from, to] =
        shown.equal_range({{c.width, c.height, c.components}, check_of(pixels)});
    for (auto at = from; at != to; ++at) {
      const shown_jpeg& file = *at->second;
      if (file.usable && file.bytes.size() < work.deflated_size && shows_exactly(file, pixels)) {
        work.jpeg = file.bytes;
        work.kept = true;
        return;
      }
    }
  }
  Pl_Buffer out("jpeg photo");
  photo_settings settings(quality);
  Pl_DCT encoder("jpeg photo encoder", &out, static_cast<JDIMENSION>(c.width),
                 static_cast<JDIMENSION>(c.height), c.components,
                 c.components == 3 ? JCS_RGB : JCS_GRAYSCALE, &settings);
  encoder.write(reinterpret_cast<const unsigned char*>(pixels.data()), pixels.size());
  encoder.finish();
  const std::shared_ptr<Buffer> jpeg = out.getBufferSharedPointer();
  if (!jpeg || jpeg->getSize() * 2 > work.deflated_size) return;
  work.jpeg.assign(reinterpret_cast<const char*>(jpeg->getBuffer()), jpeg->getSize());
}

using stand_ins_by_hash = std::multimap<std::uint64_t, const shown_jpeg*>;

// Takes the bytes of the shown file whose stand-in the photo is, pixel for
// pixel: it is that file, in its box.
// Only a photo whose first pixels are a stand-in's is inflated whole here.
bool put_back_stand_in(photo_work& work, const stand_ins_by_hash& stand_ins) {
  const candidate& c = work.size;
  if (c.components != 3 || stand_ins.empty()) return false;
  const std::optional<std::uint64_t> hash = stand_in_hash(first_pixels(work, stand_in_mark_bytes));
  if (!hash) return false;
  const auto [from, to] = stand_ins.equal_range(*hash);
  std::string pixels;
  for (auto at = from; at != to; ++at) {
    const shown_jpeg& file = *at->second;
    if (file.stand_in->width != c.width || file.stand_in->height != c.height) continue;
    if (pixels.empty()) pixels = pixels_of(work);
    if (stand_in_pixels(file.path, *file.stand_in) != pixels) continue;
    work.jpeg = file.bytes;
    work.kept = true;
    work.stand_in_for = file.path;
    return true;
  }
  return false;
}

// Encodes the photos on the threads: a stand-in takes its file's bytes, and
// each other photo is matched first against the shown JPEG files of its size.
void encode_photos(std::vector<photo_work>& works, int quality,
                   const std::vector<std::string>& shown_paths) {
  std::vector<shown_jpeg> shown = read_shown_jpegs(shown_paths);
  stand_ins_by_hash stand_ins;
  for (const shown_jpeg& s : shown)
    if (s.stand_in) stand_ins.insert({stand_in_path_hash(s.path), &s});
  std::vector<char> pending(works.size(), 0);
  in_parallel(works.size(),
              [&](std::size_t i) { pending[i] = !put_back_stand_in(works[i], stand_ins); });
  std::set<pixel_size> wanted;
  for (std::size_t i = 0; i < works.size(); ++i)
    if (pending[i])
      wanted.insert({works[i].size.width, works[i].size.height, works[i].size.components});
  check_shown_jpegs(shown, wanted);
  shown_by_pixels by_pixels;
  for (const shown_jpeg& s : shown)
    if (s.usable) by_pixels.insert({{s.size, s.check}, &s});
  in_parallel(works.size(), [&](std::size_t i) {
    if (pending[i]) encode_photo(works[i], quality, by_pixels);
  });
}

// The keys of a font descriptor that hold the font program.
constexpr const char* font_file_keys[] = {"/FontFile", "/FontFile2", "/FontFile3"};

// The print engine embeds some fonts (the icon font) whole on each page that
// uses them. Font descriptors whose font programs are the same bytes under
// the same dictionary are made to share the first; the others are then
// reached by nothing and left out of the file. Returns the bytes saved.
std::uintmax_t share_identical_font_files(const std::vector<QPDFObjectHandle>& objects,
                                          int& shared) {
  std::map<std::string, QPDFObjectHandle> first_of;
  std::uintmax_t saved = 0;
  for (QPDFObjectHandle object : objects) {
    if (!object.isDictionary() || !object.getKey("/Type").isNameAndEquals("/FontDescriptor"))
      continue;
    for (const char* key : font_file_keys) {
      QPDFObjectHandle file = object.getKey(key);
      if (!file.isStream() || !file.isIndirect()) continue;
      // The dictionary without its length, which may be a reference of its
      // own, then the stored bytes.
      QPDFObjectHandle dict = file.getDict().shallowCopy();
      dict.removeKey("/Length");
      const std::shared_ptr<Buffer> raw = file.getRawStreamData();
      std::string identity = dict.unparseResolved();
      identity.push_back('\0');
      identity.append(reinterpret_cast<const char*>(raw->getBuffer()), raw->getSize());
      const auto [found, added] = first_of.try_emplace(std::move(identity), file);
      if (added || found->second.getObjGen() == file.getObjGen()) continue;
      object.replaceKey(key, found->second);
      saved += raw->getSize();
      ++shared;
    }
  }
  return saved;
}

// The stream of a photo as `encode_photo` takes it: the deflated bytes as
// they are, or the pixels from qpdf when the data has a predictor (or other
// parameters) to undo.
photo_work photo_work_of(QPDFObjectHandle image, const candidate& c) {
  photo_work work{.image = image, .size = c};
  const std::shared_ptr<Buffer> raw = image.getRawStreamData();
  work.deflated_size = raw->getSize();
  if (image.getDict().getKey("/DecodeParms").isNull()) {
    work.stored.assign(reinterpret_cast<const char*>(raw->getBuffer()), raw->getSize());
  } else {
    const std::shared_ptr<Buffer> pixels = image.getStreamData(qpdf_dl_generalized);
    work.stored.assign(reinterpret_cast<const char*>(pixels->getBuffer()), pixels->getSize());
    work.inflated = true;
  }
  return work;
}

// The first fault qpdf read past, for the log.
std::string damage_of(QPDF& pdf) {
  const std::vector<QPDFExc> warnings = pdf.getWarnings();
  return std::string("the PDF file is damaged: ") +
         (warnings.empty() ? "unreadable" : warnings.front().what());
}

std::uintmax_t size_of(const std::string& path) {
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  return ec ? 0 : size;
}

}  // namespace

result<pdf_photo_summary> compress_pdf_photos(const std::string& given,
                                              const std::vector<std::string>& shown_jpegs,
                                              int quality) {
  // Through a link to the file the print wrote: that file is the one
  // replaced, not the link.
  std::error_code ec;
  const std::filesystem::path resolved = std::filesystem::canonical(given, ec);
  const std::string path = ec ? given : resolved.string();
  pdf_photo_summary summary;
  summary.bytes_before = size_of(path);
  try {
    QPDF pdf;
    pdf.setSuppressWarnings(true);
    // A damaged file would be read by guessing; a file we rewrite must be
    // read as it is written, or be left alone.
    pdf.setAttemptRecovery(false);
    pdf.processFile(path.c_str());
    if (pdf.isEncrypted()) return fail("the PDF file is encrypted");

    // qpdf's objects are read and replaced on this thread only; the photos'
    // own bytes are encoded in between, on several.
    const std::vector<QPDFObjectHandle> objects = pdf.getAllObjects();
    const std::set<QPDFObjGen> masks = masks_of(objects);
    std::vector<photo_work> works;
    for (QPDFObjectHandle object : objects) {
      if (!object.isStream() || !object.getDict().getKey("/Subtype").isNameAndEquals("/Image"))
        continue;
      ++summary.images;
      const candidate c = photo_candidate(object);
      if (c.components == 0 || masks.count(object.getObjGen())) continue;
      works.push_back(photo_work_of(object, c));
    }
    encode_photos(works, quality, shown_jpegs);
    std::set<std::string> stood_for;
    for (photo_work& work : works) {
      if (work.jpeg.empty()) continue;
      work.image.replaceStreamData(work.jpeg, QPDFObjectHandle::newName("/DCTDecode"),
                                   QPDFObjectHandle::newNull());
      ++summary.compressed;
      if (work.kept) ++summary.kept;
      if (!work.stand_in_for.empty()) stood_for.insert(work.stand_in_for);
    }
    summary.stand_ins = static_cast<int>(stood_for.size());
    summary.font_bytes_saved = share_identical_font_files(objects, summary.fonts_shared);
    if (pdf.anyWarnings()) return fail(damage_of(pdf));
    if (summary.compressed == 0 && summary.fonts_shared == 0) {
      summary.bytes_after = summary.bytes_before;
      return summary;
    }

    QPDFWriter writer(pdf);
    writer.setOutputMemory();
    // Every stream but the photos is copied as it is, not decoded and
    // compressed again.
    writer.setDecodeLevel(qpdf_dl_none);
    writer.write();
    if (pdf.anyWarnings()) return fail(damage_of(pdf));
    const std::shared_ptr<Buffer> written = writer.getBufferSharedPointer();
    auto replaced = core::replace_file(path, [&](int fd) {
      return core::write_all(fd, written->getBuffer(), written->getSize());
    });
    if (!replaced) return fail(replaced.error().message, replaced.error().code);
    summary.bytes_after = written->getSize();
    return summary;
  } catch (const std::exception& e) {
    return fail(std::string("the PDF file cannot be read: ") + e.what());
  }
}

}  // namespace velmora::shell
