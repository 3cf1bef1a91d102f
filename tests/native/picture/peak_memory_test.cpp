// Peak memory and time of imports of hostile files: each import runs in a child
// process whose peak resident memory is read back, with its address space and CPU
// time held to a ceiling so that a fault fails the test instead of the machine.
// The files are small and made here: headers that declare huge pictures, frames
// larger than their screen, bitmaps inside icons, wide rows, cut run-length data.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "commands/picture/copy_picture.hpp"
#include "test_pictures.hpp"

namespace velmora::tests {
namespace {

namespace fs = std::filesystem;
using bytes = std::vector<std::uint8_t>;

constexpr long mib = 1024 * 1024;

void put_be32(bytes& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(std::uint8_t(v >> shift));
}
void put_le32(bytes& out, std::uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(std::uint8_t(v >> shift));
}
void put_le16(bytes& out, std::uint32_t v) {
  out.push_back(std::uint8_t(v));
  out.push_back(std::uint8_t(v >> 8));
}
void put_text(bytes& out, const std::string& text) {
  out.insert(out.end(), text.begin(), text.end());
}

void png_chunk(bytes& out, const char* type, const bytes& data) {
  put_be32(out, std::uint32_t(data.size()));
  const std::size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  put_be32(out, std::uint32_t(crc32(0, out.data() + start, uInt(out.size() - start))));
}

// A grey 8-bit PNG of width × height, all black, its IDAT deflated as it is made.
bytes black_png(std::uint32_t width, std::uint32_t height, bool with_data = true) {
  bytes out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  bytes header;
  put_be32(header, width);
  put_be32(header, height);
  header.insert(header.end(), {8, 0, 0, 0, 0});
  png_chunk(out, "IHDR", header);
  if (with_data) {
    bytes idat;
    z_stream z{};
    deflateInit(&z, 9);
    const bytes zeros(1 << 20, 0);
    std::uint64_t left = (std::uint64_t{width} + 1) * height;  // a filter byte a row
    std::vector<std::uint8_t> chunk(1 << 16);
    while (true) {
      const std::size_t n = std::size_t(std::min<std::uint64_t>(left, zeros.size()));
      z.next_in = const_cast<Bytef*>(zeros.data());
      z.avail_in = uInt(n);
      left -= n;
      const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
      int status;
      do {
        z.next_out = chunk.data();
        z.avail_out = uInt(chunk.size());
        status = deflate(&z, flush);
        idat.insert(idat.end(), chunk.data(), chunk.data() + (chunk.size() - z.avail_out));
      } while (z.avail_out == 0);
      if (flush == Z_FINISH && status == Z_STREAM_END) break;
    }
    deflateEnd(&z);
    png_chunk(out, "IDAT", idat);
  } else {
    png_chunk(out, "IDAT", {0x78, 0x9C, 0x03, 0x00});
  }
  png_chunk(out, "IEND", {});
  return out;
}

bytes farbfeld_header(std::uint32_t width, std::uint32_t height) {
  bytes out;
  put_text(out, "farbfeld");
  put_be32(out, width);
  put_be32(out, height);
  return out;
}

// A GIF whose 10 × 10 screen holds one frame of frame_side² pixels.
bytes gif_with_frame(std::uint16_t frame_side) {
  bytes out;
  put_text(out, "GIF89a");
  put_le16(out, 10);
  put_le16(out, 10);
  out.insert(out.end(), {0x80, 0, 0, 0, 0, 0, 255, 255, 255});  // two global colours
  out.push_back(',');
  put_le16(out, 0);
  put_le16(out, 0);
  put_le16(out, frame_side);
  put_le16(out, frame_side);
  out.push_back(0);
  out.insert(out.end(), {2, 2, 0x4C, 0x01, 0, ';'});  // a few codes, then the end
  return out;
}

// A BITMAPINFOHEADER of width × height (the height given as the file format wants it).
bytes dib_header(std::uint32_t width, std::uint32_t height, std::uint16_t bits) {
  bytes out;
  put_le32(out, 40);
  put_le32(out, width);
  put_le32(out, height);
  put_le16(out, 1);
  put_le16(out, bits);
  for (int i = 0; i < 6; ++i) put_le32(out, 0);
  return out;
}

bytes bmp(std::uint32_t width, std::uint32_t height) {
  bytes out = {'B', 'M'};
  put_le32(out, 0);
  put_le32(out, 0);
  put_le32(out, 54);
  const bytes dib = dib_header(width, height, 32);
  out.insert(out.end(), dib.begin(), dib.end());
  out.resize(out.size() + 64, 0x80);  // the data stops here
  return out;
}

// An ICO whose one 16 × 16 entry holds a bitmap declaring width × height pixels.
bytes ico_with_bitmap(std::uint32_t width, std::uint32_t height) {
  bytes out = {0, 0, 1, 0, 1, 0, 16, 16, 0, 0, 1, 0, 24, 0};
  const bytes dib = dib_header(width, 2 * height, 24);
  put_le32(out, std::uint32_t(dib.size() + 64));
  put_le32(out, 22);
  out.insert(out.end(), dib.begin(), dib.end());
  out.resize(out.size() + 64, 0x40);
  return out;
}

bytes dds_plain(std::uint32_t width, std::uint32_t height) {
  bytes out(128, 0);
  std::memcpy(out.data(), "DDS ", 4);
  out[4] = 124;
  std::memcpy(&out[12], &height, 4);
  std::memcpy(&out[16], &width, 4);
  out[80] = 0x40 | 0x1;  // RGB with alpha
  out[88] = 32;
  const std::uint32_t masks[4] = {0xFF0000, 0xFF00, 0xFF, 0xFF000000};
  std::memcpy(&out[92], masks, 16);
  out.resize(out.size() + 64, 0x10);
  return out;
}

bytes pam(std::uint32_t width, std::uint32_t height) {
  bytes out;
  put_text(out, "P7\nWIDTH " + std::to_string(width) + "\nHEIGHT " + std::to_string(height) +
                    "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n");
  out.resize(out.size() + 64, 0x20);
  return out;
}

// A 40 × 30 Radiance HDR file whose run-length data stops in its third scanline.
bytes cut_hdr() {
  bytes out;
  put_text(out, "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 30 +X 40\n");
  for (int y = 0; y < 2; ++y) {
    out.insert(out.end(), {2, 2, 0, 40});
    for (int channel = 0; channel < 4; ++channel) out.insert(out.end(), {128 + 40, 100});
  }
  out.insert(out.end(), {2, 2, 0, 40, 128 + 20, 100});
  return out;
}

struct child_report {
  bool ended = false;  // exited on its own (the import answered, well or not)
  std::string outcome;
  long start_kib = 0, peak_kib = 0;
};

long status_kib(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key));
  }
  return 0;
}

// Imports src into dest in a child with at most 2 GiB more address space and 60 s
// of CPU time, and reports how it ended and its peak resident memory.
child_report import_in_child(const fs::path& src, const fs::path& dest) {
  int channel[2];
  if (::pipe(channel) != 0) return {};
  std::fflush(stdout);
  std::cout.flush();
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(channel[0]);
    const long start = status_kib("VmRSS:");
    std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts from here
    rlimit space{};
    ::getrlimit(RLIMIT_AS, &space);
    const rlim_t ceiling = rlim_t(status_kib("VmSize:")) * 1024 + (2048ull << 20);
    space.rlim_cur = std::min(space.rlim_max, ceiling);
    ::setrlimit(RLIMIT_AS, &space);
    rlimit cpu{60, 60};
    ::setrlimit(RLIMIT_CPU, &cpu);
    std::string outcome;
    try {
      auto done = commands::copy_picture(src, dest, true);
      outcome = done ? "answered" : done.error().message;
    } catch (...) {
      ::_exit(3);  // out of memory: never back into the test runner
    }
    const std::string report =
        std::to_string(start) + " " + std::to_string(status_kib("VmHWM:")) + " " + outcome;
    (void)!::write(channel[1], report.data(), report.size());
    ::_exit(0);
  }
  ::close(channel[1]);
  std::string text;
  char buffer[512];
  ssize_t got;
  while ((got = ::read(channel[0], buffer, sizeof buffer)) > 0)
    text.append(buffer, std::size_t(got));
  ::close(channel[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  child_report report;
  report.ended = WIFEXITED(status) && WEXITSTATUS(status) == 0 && !text.empty();
  if (report.ended) {
    char* rest = nullptr;
    report.start_kib = std::strtol(text.c_str(), &rest, 10);
    report.peak_kib = std::strtol(rest, &rest, 10);
    report.outcome = rest + 1;
  } else if (WIFSIGNALED(status)) {
    report.outcome = std::string("killed by ") + strsignal(WTERMSIG(status));
  }
  return report;
}

class peak_memory : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/velmora-peak-test-XXXXXX";
    m_root = mkdtemp(pattern);
    setenv("TMPDIR", m_root.c_str(), 1);
    setenv("HOME", m_root.c_str(), 1);
  }
  void TearDown() override { fs::remove_all(m_root); }

  fs::path write(const std::string& name, const bytes& data) {
    const fs::path path = m_root / name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    return path;
  }

  fs::path m_root;
};

TEST_F(peak_memory, hostile_files_stay_under_a_gibibyte) {
  struct hostile {
    const char* name;
    bytes data;
    bool imported;               // else refused with an error
    const char* dest = nullptr;  // the source's extension when unset
  };
  const hostile cases[] = {
      {"wide.png", black_png(100'000'000, 1), true},
      // 496 MB once decoded, not shrunk (827 wide), saved uncompressed.
      {"tall.png", black_png(827, 600'000), true, "out.pam"},
      {"huge_header.png", black_png(0x7FFFFFFF, 0x7FFFFFFF, false), false},
      {"wrapping.ff", farbfeld_header(0x80000000u, 0x80000000u), false},
      {"big_frame.gif", gif_with_frame(60000), false},
      {"huge_bitmap.ico", ico_with_bitmap(30000, 30000), false},
      {"large_bitmap.ico", ico_with_bitmap(11000, 11000), false, "out.png"},
      {"wide.bmp", bmp(16'000'000, 1), false},
      {"wide.dds", dds_plain(30'000'000, 1), false},
      {"wide.pam", pam(30'000'000, 1), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path src = write(c.name, c.data);
    const fs::path dest =
        m_root /
        (c.dest != nullptr ? std::string(c.dest) : "out" + fs::path(c.name).extension().string());
    const child_report report = import_in_child(src, dest);
    ASSERT_TRUE(report.ended) << report.outcome;
    std::cout << c.name << ": peak " << report.peak_kib / 1024 << " MiB, " << report.outcome
              << "\n";
    EXPECT_LT(report.peak_kib, 1024 * 1024) << "KiB";
    if (c.imported) {
      EXPECT_EQ(report.outcome, "answered");
    } else {
      const std::string refused =
          "L'image « " + std::string(c.name) + " » n'a pas pu être importée : ";
      EXPECT_EQ(report.outcome.rfind(refused, 0), 0u) << report.outcome;
    }
    fs::remove(dest);
  }
}

TEST_F(peak_memory, a_cut_radiance_file_is_refused_at_once) {
  const child_report report = import_in_child(write("cut.hdr", cut_hdr()), m_root / "out.exr");
  ASSERT_TRUE(report.ended) << report.outcome;
  EXPECT_EQ(report.outcome,
            "L'image « cut.hdr » n'a pas pu être importée : le fichier est abîmé ou incomplet. "
            "Reprenez-la depuis son original (appareil photo, clé USB, courriel), puis importez-la "
            "de nouveau. (the Radiance HDR data is damaged or ends too early)");
}

TEST_F(peak_memory, a_twelve_megapixel_photo_takes_a_few_mebibytes) {
  write_jpeg(m_root / "photo.jpg", quadrants(4000, 3000), 6);
  const child_report report = import_in_child(m_root / "photo.jpg", m_root / "out.jpg");
  ASSERT_TRUE(report.ended) << report.outcome;
  EXPECT_EQ(report.outcome, "answered");
  const long used = report.peak_kib - report.start_kib;
  std::cout << "12 MP photo: peak " << report.peak_kib / 1024 << " MiB, " << used / 1024
            << " MiB above the start\n";
  EXPECT_LT(used, 32 * mib / 1024) << "KiB";
}

}  // namespace
}  // namespace velmora::tests
