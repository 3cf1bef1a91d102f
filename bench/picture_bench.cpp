// Benchmark of the picture import: a 12-megapixel camera-like JPEG with EXIF
// orientation 6 imported to an 827-wide JPEG, side by side in the same run with
// ImageMagick doing the same job and with libjpeg-turbo's bare decode of the file.
//
// Each contender runs as its own process (this program re-runs itself for the
// import), so wall time and peak memory are measured the same way for all three.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "commands/picture/copy_picture.hpp"

// jpeglib.h needs FILE (from <cstdio>, above) declared first.
#include <jpeglib.h>

extern char** environ;

namespace {

struct sample {
  double seconds;
  long peak_kib;
};

// A photo-like picture: smooth light, a few shapes and fine sensor-like noise, so
// that it compresses and decodes like a real camera file (about 3 MB at quality 92).
std::vector<unsigned char> camera_like(unsigned width, unsigned height) {
  std::vector<unsigned char> rgb(std::size_t{width} * height * 3);
  std::mt19937 noise(12345);
  std::uniform_int_distribution<int> grain(-12, 12);
  for (unsigned y = 0; y < height; ++y) {
    for (unsigned x = 0; x < width; ++x) {
      const double u = double(x) / width, v = double(y) / height;
      const double light = 0.55 + 0.45 * std::sin(u * 5.1 + v * 2.3) * std::cos(v * 4.7 - u);
      const double ring = std::fmod(std::hypot(u - 0.4, v - 0.6) * 38.0, 1.0) < 0.5 ? 1.0 : 0.82;
      unsigned char* px = &rgb[(std::size_t{y} * width + x) * 3];
      const double base[3] = {200 * light * ring, 150 * light + 40 * u, 110 * light + 90 * v};
      for (int c = 0; c < 3; ++c)
        px[c] = (unsigned char)std::clamp(base[c] + grain(noise), 0.0, 255.0);
    }
  }
  return rgb;
}

// An APP1 "Exif" segment whose IFD0 holds only Orientation = 6 (little-endian TIFF).
std::vector<unsigned char> exif_orientation_6() {
  return {'E',  'x',  'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0,  // header, IFD0 at 8
          1,    0,                                                  // one entry
          0x12, 0x01, 3,   0,   1, 0, 0,   0,   6,  0, 0, 0,        // Orientation SHORT 6
          0,    0,    0,   0};                                      // no next IFD
}

void write_camera_jpeg(const std::string& path) {
  const unsigned width = 4000, height = 3000;
  const auto rgb = camera_like(width, height);
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) {
    std::perror(path.c_str());
    std::exit(1);
  }
  jpeg_stdio_dest(&info, out);
  info.image_width = width;
  info.image_height = height;
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);  // 4:2:0 chroma, as cameras write
  jpeg_set_quality(&info, 92, TRUE);
  jpeg_start_compress(&info, TRUE);
  const auto exif = exif_orientation_6();
  jpeg_write_marker(&info, JPEG_APP0 + 1, exif.data(), static_cast<unsigned>(exif.size()));
  while (info.next_scanline < height) {
    JSAMPROW row = const_cast<JSAMPROW>(&rgb[std::size_t{info.next_scanline} * width * 3]);
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::fclose(out);
}

sample run(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  const auto begin = std::chrono::steady_clock::now();
  pid_t child;
  if (posix_spawnp(&child, args[0], &actions, nullptr, args.data(), environ) != 0) {
    std::fprintf(stderr, "cannot start %s\n", args[0]);
    std::exit(1);
  }
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  const auto end = std::chrono::steady_clock::now();
  posix_spawn_file_actions_destroy(&actions);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s failed\n", args[0]);
    std::exit(1);
  }
  return {std::chrono::duration<double>(end - begin).count(), usage.ru_maxrss};
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void print_row(const char* name, const std::vector<double>& seconds, long peak_kib) {
  std::printf("%-44s %8.1f %8.1f %8.1f %10.1f\n", name,
              *std::min_element(seconds.begin(), seconds.end()) * 1000, median(seconds) * 1000,
              *std::max_element(seconds.begin(), seconds.end()) * 1000, peak_kib / 1024.0);
}

int import_once(const char* src, const char* dest) {
  auto done = velmora::commands::copy_picture(src, dest, true);
  if (!done || !*done) {
    std::fprintf(stderr, "%s\n", done ? "no extension" : done.error().message.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--import") == 0) return import_once(argv[2], argv[3]);
  if (argc == 3 && std::strcmp(argv[1], "--make-photo") == 0) {
    write_camera_jpeg(argv[2]);
    return 0;
  }
  int runs = 9;
  std::string baseline;  // another build of this program, whose import runs alongside
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--runs") == 0) runs = std::max(1, std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--baseline") == 0) baseline = argv[i + 1];
  }
  const char* base = std::getenv("TMPDIR");
  std::string folder_pattern =
      (base && *base ? std::string(base) : std::string("/tmp")) + "/velmora-bench-XXXXXX";
  std::vector<char> folder_name(folder_pattern.begin(), folder_pattern.end());
  folder_name.push_back('\0');
  if (mkdtemp(folder_name.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::string folder = folder_name.data();
  const std::string src = folder + "/photo.jpg";
  const std::string self = std::filesystem::read_symlink("/proc/self/exe");
  // The photo is made by a child: the children started later would otherwise count
  // this process's memory in their peak (they share it until they exec).
  run({self, "--make-photo", src});
  const std::vector<std::string> ours = {self, "--import", src, folder + "/ours.jpg"};
  const std::vector<std::string> magick = {
      "convert", src,    "-auto-orient", "-filter", "Triangle",
      "-resize", "827x", "-quality",     "75",      folder + "/magick.jpg"};
  const std::vector<std::string> decode = {"djpeg", "-outfile", "/dev/null", src};
  const std::vector<std::string> theirs = {baseline, "--import", src, folder + "/baseline.jpg"};

  std::printf("source: 4000 x 3000 JPEG, quality 92, 4:2:0, EXIF orientation 6, %ju bytes\n",
              static_cast<std::uintmax_t>(std::filesystem::file_size(src)));
  std::printf("runs: %d of each, interleaved, after one warm-up run\n\n", runs);
  run(ours), run(magick), run(decode);
  if (!baseline.empty()) run(theirs);
  std::vector<double> t_ours, t_magick, t_decode, t_theirs;
  long m_ours = 0, m_magick = 0, m_decode = 0, m_theirs = 0;
  for (int i = 0; i < runs; ++i) {
    const auto a = run(ours), b = run(magick), c = run(decode);
    t_ours.push_back(a.seconds), t_magick.push_back(b.seconds), t_decode.push_back(c.seconds);
    m_ours = std::max(m_ours, a.peak_kib), m_magick = std::max(m_magick, b.peak_kib);
    m_decode = std::max(m_decode, c.peak_kib);
    if (!baseline.empty()) {
      const auto d = run(theirs);
      t_theirs.push_back(d.seconds), m_theirs = std::max(m_theirs, d.peak_kib);
    }
  }
  const double ours_ms = median(t_ours) * 1000, magick_ms = median(t_magick) * 1000,
               decode_ms = median(t_decode) * 1000;
  std::printf("%-44s %8s %8s %8s %10s\n", "contender (wall ms)", "min", "median", "max",
              "peak MiB");
  print_row("velmora import (to 465 x 620)", t_ours, m_ours);
  if (!baseline.empty()) print_row("baseline build's import (same job)", t_theirs, m_theirs);
  print_row("ImageMagick convert (to 827 x 1103)", t_magick, m_magick);
  print_row("djpeg bare decode (floor)", t_decode, m_decode);
  std::printf("\nimport / ImageMagick: %.2f   (target at most 0.50)\n", ours_ms / magick_ms);
  std::printf("import / bare decode: %.2f   (target at most 1.50)\n", ours_ms / decode_ms);
  if (!baseline.empty())
    std::printf("import / baseline:    %.2f\n", ours_ms / (median(t_theirs) * 1000));
  std::filesystem::remove_all(folder);
  return 0;
}
