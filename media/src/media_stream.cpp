/*
 * Groups tracks under one id and signals when a track joins or leaves. The list keeps insertion
 * order, and the getters return copies, so a caller's list does not follow later changes.
 */
#include "media/media_stream.h"

namespace nidora::media {

// The initial tracks are taken as they are, without trackAdded signals or the checks in
// addTrack().
MediaStream::MediaStream(QString id, QList<std::shared_ptr<MediaStreamTrack>> initial)
    : streamId(std::move(id)), tracks(std::move(initial))
{
}

MediaStream::~MediaStream() = default;

QString MediaStream::id() const { return streamId; }

QList<std::shared_ptr<MediaStreamTrack>> MediaStream::getTracks() const { return tracks; }

QList<std::shared_ptr<MediaStreamTrack>> MediaStream::getAudioTracks() const
{
    QList<std::shared_ptr<MediaStreamTrack>> out;
    for (const auto& t : tracks)
        if (t->kind() == "audio")
            out << t;
    return out;
}

QList<std::shared_ptr<MediaStreamTrack>> MediaStream::getVideoTracks() const
{
    QList<std::shared_ptr<MediaStreamTrack>> out;
    for (const auto& t : tracks)
        if (t->kind() == "video")
            out << t;
    return out;
}

std::shared_ptr<MediaStreamTrack> MediaStream::getTrackById(const QString& id) const
{
    for (const auto& t : tracks)
        if (t->id() == id)
            return t;
    return nullptr;
}

void MediaStream::addTrack(std::shared_ptr<MediaStreamTrack> track)
{
    // A null or already present track is ignored without a signal.
    if (!track || tracks.contains(track))
        return;
    tracks << track;
    emit trackAdded(track);
}

void MediaStream::removeTrack(const std::shared_ptr<MediaStreamTrack>& track)
{
    if (tracks.removeAll(track) > 0)
        emit trackRemoved(track);
}

// Stops local tracks but leaves remote ones running, and then empties the stream.
void MediaStream::dispose()
{
    // The copy is needed for the signals, which go out after the list is cleared, so that
    // listeners already find the stream empty.
    const auto all = tracks;
    for (const auto& t : all)
        if (!t->isRemote())
            t->stop();
    tracks.clear();
    for (const auto& t : all)
        emit trackRemoved(t);
}

} // namespace nidora::media
