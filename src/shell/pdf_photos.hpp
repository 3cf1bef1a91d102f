// Photos in a printed PDF file stored as JPEG, and its fonts once. The web
// view's print engine embeds every picture it draws as deflated raw pixels: a
// booklet's photos, which came in as JPEG files of a few tens of kilobytes,
// weigh ten times as much in its PDF. It also embeds the icon font whole on
// every page. This rewrites such a file with each photo-like image as JPEG
// (the very file the page showed when the pixels are its pixels) and each
// font program once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace velmora::shell {

// The JPEG quality the photos are stored at: no loss can be seen at print
// size, while a photo takes about a tenth of its deflated pixels.
inline constexpr int pdf_photo_quality = 90;

// What a rewrite did: the images looked at, the ones stored as JPEG (of
// them, those that are the bytes of a shown JPEG file), the shown files put
// in place of their stand-ins (print_stand_in.hpp), the font programs
// that now share an identical one and the bytes that saved, and the file's
// size before and after.
struct pdf_photo_summary {
  int images = 0;
  int compressed = 0;
  int kept = 0;
  int stand_ins = 0;
  int fonts_shared = 0;
  std::uintmax_t font_bytes_saved = 0;
  std::uintmax_t bytes_before = 0;
  std::uintmax_t bytes_after = 0;
};

// Rewrites the PDF file at `path` with its photos as JPEG: each image of 8
// bits per sample in grey or RGB, deflated, of at least 64 × 64 pixels and at
// most 64 MiB of pixels. A photo whose pixels are exactly the decoded pixels
// of one of the JPEG files `shown_jpegs` (the pictures the printed page
// loaded) is stored as that file's bytes, and so is a stand-in of one of
// them, pixel for pixel; any other is encoded again and kept
// so only when its JPEG takes at most half of its deflated size (drawings and
// flat colours compress well as they are and stay so). Soft masks and
// colour-key masks stay as they are. Font descriptors whose font programs are
// identical share one. Every other object stays as it is. The new file is
// written beside the old one and renamed over it once it is whole, so a
// failure leaves the file as it was. A file that is not a sound PDF (damaged,
// cut short, encrypted) is refused as it is, and a file with nothing to
// change is not rewritten. Blocking, and the photos are decoded and encoded
// on up to four threads: run it on a worker thread.
result<pdf_photo_summary> compress_pdf_photos(const std::string& path,
                                              const std::vector<std::string>& shown_jpegs = {},
                                              int quality = pdf_photo_quality);

}  // namespace velmora::shell
