#pragma once

#include <QFile>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>
#include <vector>

// The frames a `nidora-cli viewer --frame-log FILE` showed, in order, read back from the file
// while the viewer may still be writing it (a line not finished yet is left for the next read).
struct ShownFrame
{
    qint64 shownMs = 0; // monotonic clock
    std::optional<qint64> latencyMs; // from the capture time drawn into the frame; none when illegible
};

inline std::vector<ShownFrame> readFrameLog(const QString& path, int camera = 1)
{
    std::vector<ShownFrame> frames;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return frames;
    const QByteArray text = file.readAll();
    qsizetype start = 0;
    for (qsizetype end = text.indexOf('\n'); end >= 0; start = end + 1, end = text.indexOf('\n', start)) {
        const auto line = nlohmann::json::parse(text.mid(start, end - start).toStdString(), nullptr, false);
        if (!line.is_object() || line.value("camera", 0) != camera || !line.contains("shownMs"))
            continue;
        ShownFrame frame{line["shownMs"].get<qint64>(), std::nullopt};
        if (line["latencyMs"].is_number())
            frame.latencyMs = line["latencyMs"].get<qint64>();
        frames.push_back(frame);
    }
    return frames;
}

// The longest time between two frames shown from `fromMs` on (the gap that ends at the first of
// them included); 0 with fewer than two.
inline qint64 longestGapMs(const std::vector<ShownFrame>& frames, qint64 fromMs)
{
    qint64 longest = 0;
    for (std::size_t i = 1; i < frames.size(); ++i) {
        if (frames[i].shownMs >= fromMs)
            longest = std::max(longest, frames[i].shownMs - frames[i - 1].shownMs);
    }
    return longest;
}
