#pragma once

#include "core/picture.h"

#include <cstdint>
#include <vector>

namespace nidora::recorder {

// NV12 row stride for a width: rounded up to a multiple of 16.
int nv12Stride(int width);
// Bytes of an NV12 image: stride × (height + height / 2).
std::size_t nv12Size(int stride, int height);

// Nearest-neighbour scaling: target (x, y) takes source (min(x·w/W, w−1), min(y·h/H, h−1)).
BgraPicture scaleNearest(const BgraPicture& source, int width, int height);

// BT.601 studio-range NV12 from a BGRA picture of even size; `out` holds nv12Size bytes.
void convertToNv12(const BgraPicture& picture, int stride, std::uint8_t* out);

} // namespace nidora::recorder
