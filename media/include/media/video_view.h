#pragma once

#include <QPointer>
#include <QQuickItem>

namespace nidora::media {

class VideoRenderer;

// Shows a renderer's current frame scaled to cover the item (cropping what overflows),
// optionally mirrored. Frames are uploaded as a texture, so every scene-graph backend draws it.
class VideoView : public QQuickItem {
    Q_OBJECT
    Q_PROPERTY(QObject* renderer READ renderer WRITE setRenderer NOTIFY rendererChanged)
    Q_PROPERTY(bool mirror READ mirror WRITE setMirror NOTIFY mirrorChanged)
public:
    explicit VideoView(QQuickItem* parent = nullptr);
    ~VideoView() override;

    QObject* renderer() const;
    void setRenderer(QObject* renderer);
    bool mirror() const { return mirrored; }
    void setMirror(bool mirror);

    // The part of a frame of `frameSize` shown in a box of `boxSize` (cover-crop, centred).
    static QRectF coverSourceRect(QSizeF frameSize, QSizeF boxSize);

signals:
    void rendererChanged();
    void mirrorChanged();

protected:
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData*) override;

private:
    QPointer<VideoRenderer> source;
    QMetaObject::Connection frameConnection;
    bool mirrored = false;
    bool frameDirty = false;
};

} // namespace nidora::media
