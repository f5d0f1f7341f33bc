#pragma once

#include <QByteArray>
#include <QImage>

namespace nidora::media {

// PNG for stills that are read back at once (recording, motion): no row filters and a quick
// deflate. A 720p frame takes a fraction of what QImage's writer needs (its adaptive filtering
// dominates at every zlib level); the file is larger than a stored PNG only by the deflate
// it saves. Empty on failure.
QByteArray encodeFastPng(const QImage& image);

} // namespace nidora::media
