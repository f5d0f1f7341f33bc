/*
 * Decodes a PNG held in memory in two libpng steps, with the picture's size judged between them,
 * before its pixel buffer is allocated.
 */
#include "gstreamer/png_decoder.h"

#include <png.h>

namespace nidora::recorder {

std::optional<BgraPicture> decodePng(const std::uint8_t* bytes, std::size_t length)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes, length))
        return std::nullopt;
    if (!acceptablePictureSize(image.width, image.height)) {
        // A read that has begun keeps libpng state inside image, so an early return has to free
        // it.
        png_image_free(&image);
        return std::nullopt;
    }
    // Set before PNG_IMAGE_SIZE, which derives four bytes per pixel from it: 100x50 needs 20000
    // bytes.
    image.format = PNG_FORMAT_BGRA;
    BgraPicture picture{int(image.width), int(image.height), std::vector<std::uint8_t>(PNG_IMAGE_SIZE(image))};
    if (!png_image_finish_read(&image, nullptr, picture.pixels.data(), 0, nullptr)) {
        png_image_free(&image);
        return std::nullopt;
    }
    return picture;
}

} // namespace nidora::recorder
