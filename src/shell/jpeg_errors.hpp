#pragma once

#include <jpeglib.h>

#include <csetjmp>

namespace velmora::shell {

// libjpeg's errors turned into a jump back to the decoder's caller, with no
// message printed. The caller sets the jump with setjmp(failure.jump) before
// any call that may fail, and destroys its decoder when it lands there.
struct jpeg_failure : jpeg_error_mgr {
  std::jmp_buf jump;
};

inline void jump_on_errors(jpeg_decompress_struct& info, jpeg_failure& failure) {
  info.err = jpeg_std_error(&failure);
  failure.error_exit = [](j_common_ptr common) {
    std::longjmp(static_cast<jpeg_failure*>(common->err)->jump, 1);
  };
  failure.output_message = [](j_common_ptr) {};
}

}  // namespace velmora::shell
