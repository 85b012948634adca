#include "jpegimage.h"

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

namespace {

// libjpeg's own error handler calls exit(); ours jumps back to the decoder.
struct ErrorManager
{
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

[[noreturn]] void failOnError(j_common_ptr cinfo)
{
    std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1);
}

// libjpeg only warns about corrupt data, even about a file that ends early
// (it pads it with grey). We would rather show nothing than a broken picture.
void failOnWarning(j_common_ptr cinfo, int level)
{
    if (level < 0)
        failOnError(cinfo);
}

void stayQuiet(j_common_ptr) {}

// Nothing with a destructor lives in this frame across setjmp, so the jump
// skips no cleanup; the image goes to the caller's object.
bool decodeInto(const QByteArray& data, QImage* out)
{
    jpeg_decompress_struct cinfo{};
    ErrorManager errors{};
    cinfo.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = failOnError;
    errors.base.emit_message = failOnWarning;
    errors.base.output_message = stayQuiet;

    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }

    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(data.constData()),
                 static_cast<unsigned long>(data.size()));
    jpeg_read_header(&cinfo, TRUE);
    // libjpeg expands grayscale to RGB itself; CMYK it refuses, which ends here.
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);

    *out = QImage(static_cast<int>(cinfo.output_width), static_cast<int>(cinfo.output_height),
                  QImage::Format_RGB888);
    if (out->isNull()) { // dimensions beyond what QImage will allocate
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = out->scanLine(static_cast<int>(cinfo.output_scanline));
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

} // namespace

QImage decodeJpeg(const QByteArray& data)
{
    QImage image;
    if (!decodeInto(data, &image))
        return QImage();
    return image;
}
