#include "fast_png.h"

#include <png.h>

namespace nidora::media {

QByteArray encodeFastPng(const QImage& source)
{
    const QImage rgba = source.format() == QImage::Format_RGBA8888 ? source : source.convertToFormat(QImage::Format_RGBA8888);
    if (rgba.isNull())
        return {};
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(rgba.width());
    image.height = png_uint_32(rgba.height());
    image.format = PNG_FORMAT_RGBA;
    image.flags = PNG_IMAGE_FLAG_FAST;
    const auto stride = png_int_32(rgba.bytesPerLine());
    // One pass into a buffer of the largest possible size: asking libpng for the size first
    // compresses the whole picture twice.
    png_alloc_size_t size = PNG_IMAGE_PNG_SIZE_MAX(image);
    QByteArray bytes(qsizetype(size), Qt::Uninitialized);
    if (!png_image_write_to_memory(&image, bytes.data(), &size, 0, rgba.constBits(), stride, nullptr))
        return {};
    bytes.truncate(qsizetype(size));
    return bytes;
}

} // namespace nidora::media
