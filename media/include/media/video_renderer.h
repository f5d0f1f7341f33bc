#pragma once

#include <QCoro/QCoroTask>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <memory>

namespace nidora::media {

class MediaStream;
class MediaStreamTrack;

// Shows the first video track of a stream: on screen through VideoView, and to code without a
// window through currentFrame() and frameChanged(). A frame is read from the track only when
// somebody asks for it, so a renderer nobody shows costs nothing per frame.
class VideoRenderer : public QObject {
    Q_OBJECT
    Q_PROPERTY(QSize videoSize READ videoSize NOTIFY videoSizeChanged)
public:
    explicit VideoRenderer(QObject* parent = nullptr);
    ~VideoRenderer() override;

    QCoro::Task<void> initialize();
    bool isInitialized() const { return initialized; }

    void setSrcObject(std::shared_ptr<MediaStream> stream); // nullptr clears
    std::shared_ptr<MediaStream> srcObject() const { return stream; }

    QImage currentFrame() const;
    quint64 frameCount() const { return frames; }
    quint64 freezeCount() const; // of the track shown, see MediaStreamTrack::freezeCount
    QSize videoSize() const { return size; }

    void dispose();

signals:
    void frameChanged();
    void videoSizeChanged();
    void srcObjectChanged();

private:
    void bindTrack();
    void onFrame();

    bool initialized = false;
    bool disposed = false;
    std::shared_ptr<MediaStream> stream;
    std::shared_ptr<MediaStreamTrack> track;
    QList<QMetaObject::Connection> connections;
    mutable QImage frame;
    mutable bool frameStale = false;
    quint64 frames = 0;
    QSize size;
};

} // namespace nidora::media
