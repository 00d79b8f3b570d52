// quiet_libjpeg.cpp: libjpeg's messages kept off the tool's stderr.
//
// Every libjpeg user in the process starts from jpeg_std_error, whose
// message output prints to stderr: Leptonica's JPEG reader, and poppler's
// decoder of the JPEG images inside PDF pages, neither of which can be
// handed other handlers from outside. Defined in the program itself, this
// takes the place of libjpeg's for all of them: it makes libjpeg's own
// manager and only turns its printing off. Errors still end the decoding
// through each user's error_exit, and the tool reports the file in its own
// words. It lives in the program, not in the libraries, so that an
// application embedding them keeps libjpeg as it set it up.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

extern "C" jpeg_error_mgr* jpeg_std_error(jpeg_error_mgr* errors) {
    using StandardErrors = jpeg_error_mgr* (*)(jpeg_error_mgr*);
    static const auto standard = reinterpret_cast<StandardErrors>(dlsym(RTLD_NEXT, "jpeg_std_error"));
    if (standard == nullptr) std::abort();  // libjpeg linked statically: nothing to stand in for
    jpeg_error_mgr* made = standard(errors);
    made->output_message = [](j_common_ptr) {};
    return made;
}
