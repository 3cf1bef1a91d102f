/*
 * Checks how renderer strings are sorted into software and GPU, and that a render path survives
 * being written as a name and read back. Eight combinations of three flags go through name() and
 * parse_render_path(). "webkit" must give toolkit_default, and malformed or differently cased
 * names must give no value.
 */
#include "shell/render_path.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace velmora::shell {
namespace {

TEST(render_path, tells_software_renderers_from_gpus) {
  struct example {
    std::string_view renderer;
    bool software;
  };
  // The Radeon string also contains "LLVM 15.0.6", so a test for LLVM alone would wrongly count
  // that GPU as software.
  for (const example& e : {
           example{"llvmpipe (LLVM 15.0.6, 256 bits)", true},
           example{"softpipe", true},
           example{"Mesa DRI swrast", true},
           example{"Software Rasterizer", true},
           example{"Google SwiftShader", true},
           example{"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
           example{"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)", false},
           example{"NVIDIA GeForce GTX 1060 6GB/PCIe/SSE2", false},
           example{"virgl (Mesa)", false},
       })
    EXPECT_EQ(is_software_renderer(e.renderer), e.software) << e.renderer;
}

TEST(render_path, reads_the_names_it_writes) {
  int named = 0;
  for (bool compositing : {false, true})
    for (bool gpu_raster : {false, true})
      for (bool gl_window : {false, true}) {
        const render_path path{compositing, gpu_raster, gl_window};
        EXPECT_EQ(parse_render_path(path.name()), path) << path.name();
        ++named;
      }
  EXPECT_EQ(named, 8);
  EXPECT_EQ(parse_render_path("never-cpu-cairo"), (render_path{false, false, false}));
  EXPECT_EQ(parse_render_path("webkit"), toolkit_default);
  for (std::string_view wrong : {"", "cpu", "never-cpu", "always-gpu-gl-x", "NEVER-CPU-CAIRO"})
    EXPECT_FALSE(parse_render_path(wrong).has_value()) << wrong;
}

}  // namespace
}  // namespace velmora::shell
