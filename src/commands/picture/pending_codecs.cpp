/*
 * Defines codec entry points that ignore their arguments and return a failure at once, so a
 * decoder here never starts its sink.
 */
#include "commands/picture/codecs.hpp"
namespace velmora::commands::picture {
// The ## joins the argument to the prefix, so gif gives decode_gif; the parameters stay unnamed
// because nothing reads them.
#define PENDING_DECODE(name) result<void> decode_##name(std::span<const std::uint8_t>, row_sink&) { return fail("not yet", "decode"); }
#define PENDING_ENCODE(name) result<std::vector<std::uint8_t>> encode_##name(const image&) { return fail("not yet", "encode"); }
PENDING_DECODE(gif) PENDING_ENCODE(gif)
PENDING_DECODE(webp) PENDING_ENCODE(webp)
PENDING_DECODE(pnm)
result<std::vector<std::uint8_t>> encode_pnm(std::string_view, const image&) { return fail("not yet", "encode"); }
PENDING_DECODE(tiff) PENDING_ENCODE(tiff)
PENDING_DECODE(tga) PENDING_ENCODE(tga)
PENDING_DECODE(bmp) PENDING_ENCODE(bmp)
PENDING_DECODE(ico) PENDING_ENCODE(ico)
PENDING_DECODE(exr) PENDING_ENCODE(exr)
PENDING_DECODE(farbfeld) PENDING_ENCODE(farbfeld)
PENDING_DECODE(qoi) PENDING_ENCODE(qoi)
PENDING_DECODE(dds) PENDING_DECODE(hdr)
}
