/*
 * Groups audio and video tracks under one id, so that capture, peer connections and renderers can
 * pass them around together. Tracks are held by shared_ptr and may outlive their membership here.
 */
#pragma once

#include "media/media_stream_track.h"

#include <QList>
#include <QObject>
#include <memory>

namespace nidora::media {

class MediaStream : public QObject {
    Q_OBJECT
public:
    // Takes no QObject parent, so lifetime rests with the holders; the engine hands streams out as
    // shared_ptr.
    explicit MediaStream(QString id, QList<std::shared_ptr<MediaStreamTrack>> tracks = {});
    ~MediaStream() override;

    QString id() const;
    // The list is a copy, but its entries are the stream's own shared tracks.
    QList<std::shared_ptr<MediaStreamTrack>> getTracks() const;
    QList<std::shared_ptr<MediaStreamTrack>> getAudioTracks() const;
    QList<std::shared_ptr<MediaStreamTrack>> getVideoTracks() const;
    std::shared_ptr<MediaStreamTrack> getTrackById(const QString& id) const;

    void addTrack(std::shared_ptr<MediaStreamTrack> track);
    void removeTrack(const std::shared_ptr<MediaStreamTrack>& track);

    // Stops every track (local capture ends) and empties the stream.
    void dispose();

signals:
    void trackAdded(std::shared_ptr<nidora::media::MediaStreamTrack> track);
    void trackRemoved(std::shared_ptr<nidora::media::MediaStreamTrack> track);

private:
    QString streamId;
    QList<std::shared_ptr<MediaStreamTrack>> tracks;
};

} // namespace nidora::media
