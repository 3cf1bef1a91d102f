#include "commands/picture/copy_picture.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <vector>

#include "commands/picture/codecs.hpp"
#include "commands/picture/exif_orientation.hpp"
#include "commands/picture/file_io.hpp"
#include "commands/picture/import_sink.hpp"
#include "commands/picture/path_text.hpp"
#include "commands/picture/private_temp.hpp"
#include "commands/picture/refusal_text.hpp"
#include "core/encoding.hpp"
#include "core/file_io.hpp"

namespace velmora::commands {
namespace {

using namespace velmora::commands::picture;

velmora::unexpected error_of(const velmora::error& cause) {
  return velmora::fail("Error " + cause.message, cause.code);
}

// Reads the head of the file, longer and longer, until the EXIF scan decides. The
// file is read rather than mapped: a file that shrinks under a mapping kills the
// process.
result<std::optional<int>> exif_orientation_of(const core::unique_fd& file) {
  std::vector<std::uint8_t> head(64 * 1024);
  std::size_t size = 0;
  while (true) {
    bool ended = false;
    while (size < head.size()) {
      const ssize_t got = ::read(file.get(), head.data() + size, head.size() - size);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return velmora::fail(core::system_text(errno), "io");
      if (got == 0) {
        ended = true;
        break;
      }
      size += static_cast<std::size_t>(got);
    }
    const auto scan = scan_exif_orientation({head.data(), size}, ended);
    if (!scan.needs_more) return scan.orientation;
    head.resize(head.size() * 4);
  }
}

result<bool> plain_copy(const std::string& src, const std::string& dest) {
  const std::string line = "Copy " + picture::quoted(src) + " to " + picture::quoted(dest) + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);

  auto from = open_for_reading(src);
  if (!from) return error_of(from.error());
  // The copy is made beside `dest` and renamed over it once whole and on disk:
  // a failed copy leaves `dest` as it was, and a copy of a file onto itself
  // reads the whole file before the name is taken over.
  auto copied = core::replace_file(dest, [&](int to) -> result<void> {
    // The copy takes the permissions of the original, less the read and write
    // bits the process's mask takes from any new file.
    struct stat info {};
    struct stat created {};
    if (::fstat(from->get(), &info) == 0 && ::fstat(to, &created) == 0 &&
        ::fchmod(to, info.st_mode & 07777 & (created.st_mode | 07111)) != 0)
      return velmora::fail(core::system_text(errno), "io");
    return copy_contents(from->get(), to);
  });
  if (!copied) return error_of(copied.error());
  return true;
}

// Hands the rows on, and as they come gives back the pages of the mapped copy that
// the decoder has likely gone past (a share of the file as large as the share of
// the rows handed over), so that a large uncompressed file and its picture are not
// both held whole. Pages given back too early are read from the copy again.
class releasing_sink final : public row_sink {
 public:
  releasing_sink(row_sink& inner, const file_bytes& source) : m_inner(inner), m_source(source) {}

  result<void> start(const layout& shape) override {
    m_shape = shape;
    return m_inner.start(shape);
  }
  void take_row(const std::uint8_t* row) override {
    m_inner.take_row(row);
    ++m_rows;
    const std::uint64_t share = m_source.span().size() * m_rows / m_shape.height;
    if (share >= m_released + (32u << 20)) {
      m_source.release(share);
      m_released = share;
    }
  }
  std::uint8_t* row_space() override { return m_inner.row_space(); }

 private:
  row_sink& m_inner;
  const file_bytes& m_source;
  layout m_shape;
  std::uint64_t m_rows = 0;
  std::uint64_t m_released = 0;
};

// The private folder, locked, and the copy to decode, mapped: the lock is kept until
// decoding is over, so no other import of this user rewrites the copy meanwhile.
struct temporary_copy {
  private_temp folder;
  file_bytes bytes;
};

// The import's refusals are read by the teacher: in French, naming her file, with
// the system's words after them for whoever reads the logs.
velmora::unexpected not_read(const std::string& src, bool temporary, const velmora::error& cause) {
  return velmora::fail(read_refusal_text(src, temporary, cause), cause.code);
}

// Copies the source into the private folder and opens the copy to decode.
result<temporary_copy> temporary_copies(const std::string& src, const std::string& extension) {
  auto folder = private_temp::open_locked();
  if (!folder) return not_read(src, true, folder.error());
  // The second copy is made for nobody to read; its failure does not matter.
  if (auto from = open_for_reading(src))
    (void)folder->copy_in(from->get(), "velmora_tmp2." + extension);
  auto from = open_for_reading(src);
  if (!from) return not_read(src, false, from.error());
  auto copied = folder->copy_in(from->get(), "velmora_tmp." + extension);
  if (!copied) return not_read(src, true, copied.error());
  auto bytes = folder->read("velmora_tmp." + extension);
  if (!bytes) return not_read(src, true, bytes.error());
  return temporary_copy{std::move(*folder), std::move(*bytes)};
}

// Encodes the picture straight into a new file beside `dest`, which replaces
// `dest` once it is whole and on disk: a refusing encoder, a full disk or a crash
// never leaves an empty or partial `dest`, nor spoils one that was there.
result<bool> save(const image& picture, const std::string& src, const std::string& dest) {
  const auto extension = extension_of(dest);
  const auto kind = extension ? format_for_extension(*extension) : std::nullopt;
  if (!kind) {
    const velmora::error cause{"encode_none",
                               "the format of " + dest + " cannot be told from its extension"};
    return velmora::fail(save_refusal_text(src, dest, kind, cause), cause.code);
  }
  auto written = core::replace_file(dest, [&](int fd) {
    file_output out(fd);
    auto encoded = encode(*kind, *extension, picture, out);
    if (encoded) encoded = out.finish();
    return encoded;
  });
  if (!written)
    return velmora::fail(save_refusal_text(src, dest, kind, written.error()), written.error().code);
  return true;
}

result<bool> import(const std::string& src, const std::string& dest) {
  const auto extension = extension_of(src);
  if (!extension || !core::is_valid_utf8(*extension)) return false;

  std::optional<int> orientation;
  const std::string lower = core::ascii_lower(*extension);
  if (lower == "jpg" || lower == "jpeg") {
    auto file = open_for_reading(src);
    if (!file) return not_read(src, false, file.error());
    auto found = exif_orientation_of(*file);
    if (!found) return not_read(src, false, found.error());
    orientation = *found;
  }

  image upright;
  {
    auto copy = temporary_copies(src, *extension);
    if (!copy) return unexpected(copy.error());

    // A picture that cannot be decoded fails the call, so the page keeps its old
    // value instead of storing a reference to a file that was never written, and
    // the teacher reads why, in words she can act on.
    const auto kind = format_for_extension(*extension);
    auto decoded =
        kind ? result<void>()
             : refuse(refusal::no_decoder, "no picture format can be decoded from the extension " +
                                               picture::quoted(*extension));
    import_sink sink(quarter_turns_for(orientation));
    releasing_sink releasing(sink, copy->bytes);
    if (decoded) decoded = decode(*kind, copy->bytes.span(), releasing);
    if (!decoded) {
      return velmora::fail(refusal_text(src, *extension, kind, decoded.error()),
                           decoded.error().code);
    }
    upright = sink.finish();
  }  // the copies are unlocked here
  return save(upright, src, dest);
}

}  // namespace

velmora::result<bool> copy_picture(const std::string& src, const std::string& dest, bool resize) {
  if (!resize) return plain_copy(src, dest);
  return import(src, dest);
}

}  // namespace velmora::commands
