#pragma once
// libjpeg's error exit as a jump back to the caller with the message kept.
// Only plain data may live between setjmp and the jump.
#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

namespace pelkrender_raster {

struct JpegFail {
    jpeg_error_mgr mgr;
    char message[JMSG_LENGTH_MAX];
    std::jmp_buf jump;
};

inline void jpeg_fail_exit(j_common_ptr cinfo) {
    auto* fail = reinterpret_cast<JpegFail*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, fail->message);
    std::longjmp(fail->jump, 1);
}
inline void jpeg_fail_quiet(j_common_ptr, int) {}
inline void jpeg_fail_quiet_output(j_common_ptr) {}

// Warnings are dropped; errors jump to `fail->jump`.
inline jpeg_error_mgr* jpeg_fail_install(JpegFail* fail) {
    jpeg_std_error(&fail->mgr);
    fail->mgr.error_exit = jpeg_fail_exit;
    fail->mgr.emit_message = jpeg_fail_quiet;
    fail->mgr.output_message = jpeg_fail_quiet_output;
    return &fail->mgr;
}

}  // namespace pelkrender_raster
