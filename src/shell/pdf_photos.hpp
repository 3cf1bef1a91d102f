// Photos in a printed PDF file stored as JPEG. The web view's print engine
// embeds every picture it draws as deflated raw pixels: a booklet's photos,
// which came in as JPEG files of a few tens of kilobytes, weigh ten times as
// much in its PDF. This rewrites such a file with each photo-like image
// compressed as JPEG again.
#pragma once

#include <cstdint>
#include <string>

#include "core/result.hpp"

namespace velmora::shell {

// The JPEG quality the photos are stored at: no loss can be seen at print
// size, while a photo takes about a tenth of its deflated pixels.
inline constexpr int pdf_photo_quality = 90;

// What a rewrite did: the images looked at, the ones stored as JPEG, and the
// file's size before and after.
struct pdf_photo_summary {
  int images = 0;
  int compressed = 0;
  std::uintmax_t bytes_before = 0;
  std::uintmax_t bytes_after = 0;
};

// Rewrites the PDF file at `path` with its photos as JPEG: each image of 8
// bits per sample in grey or RGB, deflated, of at least 64 × 64 pixels and at
// most 64 MiB of pixels, whose JPEG takes at most half of its deflated size
// (drawings and flat colours compress well as they are and stay so). Soft
// masks and colour-key masks stay as they are, and so does every other
// object. The new file is written
// beside the old one and renamed over it once it is whole, so a failure
// leaves the file as it was. A file that is not a sound PDF (damaged, cut
// short, encrypted) is refused as it is, and a file with no photo to compress
// is not rewritten. Blocking, and the photos are encoded on up to four
// threads: run it on a worker thread.
result<pdf_photo_summary> compress_pdf_photos(const std::string& path,
                                              int quality = pdf_photo_quality);

}  // namespace velmora::shell
