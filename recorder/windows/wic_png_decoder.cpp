#include "windows/wic_png_decoder.h"

#include "windows/com_ptr.h"

#include <wincodec.h>

namespace nidora::recorder {

std::optional<BgraPicture> decodePngWithWic(const std::uint8_t* bytes, std::size_t length)
{
    if (length > 0xffffffffu)
        return std::nullopt;
    ComPtr<IWICImagingFactory> factory;
    if (FAILED(CoCreateInstance(CLSID_WICImagingFactory2, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
            reinterpret_cast<void**>(factory.put())))
        && FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
            reinterpret_cast<void**>(factory.put()))))
        return std::nullopt;
    ComPtr<IWICStream> stream;
    ComPtr<IWICBitmapDecoder> decoder;
    ComPtr<IWICBitmapFrameDecode> frame;
    ComPtr<IWICFormatConverter> converter;
    UINT width = 0, height = 0;
    if (FAILED(factory->CreateStream(stream.put()))
        || FAILED(stream->InitializeFromMemory(const_cast<BYTE*>(bytes), DWORD(length)))
        || FAILED(factory->CreateDecoderFromStream(stream.get(), nullptr, WICDecodeMetadataCacheOnLoad, decoder.put()))
        || FAILED(decoder->GetFrame(0, frame.put())) || FAILED(factory->CreateFormatConverter(converter.put()))
        || FAILED(converter->Initialize(frame.get(), GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone, nullptr, 0.0,
            WICBitmapPaletteTypeCustom))
        || FAILED(converter->GetSize(&width, &height)))
        return std::nullopt;
    // The header may claim any size: check it before allocating.
    if (!acceptablePictureSize(width, height))
        return std::nullopt;
    width &= ~1u;
    height &= ~1u;
    BgraPicture picture{int(width), int(height), std::vector<std::uint8_t>(std::size_t(width) * height * 4)};
    const WICRect all{0, 0, INT(width), INT(height)};
    if (FAILED(converter->CopyPixels(&all, width * 4, UINT(picture.pixels.size()), picture.pixels.data())))
        return std::nullopt;
    return picture;
}

} // namespace nidora::recorder
