/*
 * Draws a renderer's current frame as a Qt Quick item, cropped to fill the item and mirrored on
 * request. A new frame or renderer marks the texture as stale and schedules a repaint; the scene
 * graph then calls updatePaintNode, which uploads the image and sets its geometry. The node tree
 * is a transform node with one image node as its child.
 */
#include "media/video_view.h"

#include "media/video_renderer.h"

#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGTransformNode>

namespace nidora::media {

VideoView::VideoView(QQuickItem* parent) : QQuickItem(parent)
{
    // Without this flag the scene graph does not call updatePaintNode.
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

// Gives the centred part of the frame that fills the box without distortion. A 640x480 frame in a
// 200x100 box has scale max(0.3125, 0.208) = 0.3125, so 640x320 is visible, starting at (0, 80).
// An empty size gives the whole frame and avoids a division by zero.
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
    // A transform node carries the mirror: texture-coordinate mirroring did not show with the
    // OpenGL scene graph here, a flipped transform renders the same on every backend.
    auto* root = static_cast<QSGTransformNode*>(old);
    const QImage image = source ? source->currentFrame() : QImage();
    if (image.isNull() || width() <= 0 || height() <= 0) {
        // The old node is ours to delete, and returning null tells the scene graph that it is
        // gone. The next drawable frame builds a new tree.
        delete root;
        return nullptr;
    }
    QSGImageNode* node = nullptr;
    if (!root) {
        root = new QSGTransformNode;
        node = window()->createImageNode();
        // The node deletes its texture when it is replaced or the node goes, so a texture per
        // frame does not pile up.
        node->setOwnsTexture(true);
        node->setFiltering(QSGTexture::Linear);
        root->appendChildNode(node);
        frameDirty = true;
    } else {
        node = static_cast<QSGImageNode*>(root->firstChild());
    }
    // A repaint for a resize or a mirror change keeps the uploaded texture and updates only the
    // geometry below.
    if (frameDirty || !node->texture()) {
        node->setTexture(window()->createTextureFromImage(image));
        frameDirty = false;
    }
    node->setRect(boundingRect());
    node->setSourceRect(coverSourceRect(image.size(), size()));
    QMatrix4x4 matrix;
    if (mirrored) {
        // Together these map x to width - x: in an item 200 wide, 50 lands on 150. The flip alone
        // would put the picture left of the item.
        matrix.translate(float(width()), 0);
        matrix.scale(-1, 1);
    }
    root->setMatrix(matrix);
    return root;
}

} // namespace nidora::media
