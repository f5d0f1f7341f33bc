#include "media/video_view.h"

#include "media/video_renderer.h"

#include <QQuickWindow>
#include <QSGImageNode>

namespace nidora::media {

VideoView::VideoView(QQuickItem* parent) : QQuickItem(parent)
{
    setFlag(ItemHasContents, true);
}

VideoView::~VideoView() = default;

QObject* VideoView::renderer() const
{
    return source.data();
}

void VideoView::setRenderer(QObject* object)
{
    auto* next = qobject_cast<VideoRenderer*>(object);
    if (next == source)
        return;
    disconnect(frameConnection);
    source = next;
    if (source)
        frameConnection = connect(source, &VideoRenderer::frameChanged, this, [this] {
            frameDirty = true;
            update();
        });
    frameDirty = true;
    update();
    emit rendererChanged();
}

void VideoView::setMirror(bool value)
{
    if (value == mirrored)
        return;
    mirrored = value;
    update();
    emit mirrorChanged();
}

QRectF VideoView::coverSourceRect(QSizeF frame, QSizeF box)
{
    if (frame.isEmpty() || box.isEmpty())
        return QRectF(QPointF(0, 0), frame);
    const double scale = qMax(box.width() / frame.width(), box.height() / frame.height());
    const QSizeF visible(box.width() / scale, box.height() / scale);
    return QRectF(QPointF((frame.width() - visible.width()) / 2, (frame.height() - visible.height()) / 2), visible);
}

QSGNode* VideoView::updatePaintNode(QSGNode* old, UpdatePaintNodeData*)
{
    auto* node = static_cast<QSGImageNode*>(old);
    const QImage image = source ? source->currentFrame() : QImage();
    if (image.isNull() || width() <= 0 || height() <= 0) {
        delete node;
        return nullptr;
    }
    if (!node) {
        node = window()->createImageNode();
        node->setOwnsTexture(true);
        node->setFiltering(QSGTexture::Linear);
        frameDirty = true;
    }
    if (frameDirty || !node->texture()) {
        node->setTexture(window()->createTextureFromImage(image));
        frameDirty = false;
    }
    node->setRect(boundingRect());
    node->setSourceRect(coverSourceRect(image.size(), size()));
    node->setTextureCoordinatesTransform(mirrored ? QSGImageNode::MirrorHorizontally : QSGImageNode::NoTransform);
    return node;
}

} // namespace nidora::media
