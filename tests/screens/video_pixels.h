#pragma once

#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>

// How much of an item's area on screen shows a picture: the share of sampled pixels that are
// clearly not black. A video pane before its first frame gives 0.
inline double litShare(QQuickWindow* window, QQuickItem* item)
{
    if (!window || !item)
        return 0;
    const QImage image = window->grabWindow();
    const qreal ratio = image.width() / qreal(window->width());
    const QRectF area = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    const QRect pixels = QRectF(area.x() * ratio, area.y() * ratio, area.width() * ratio, area.height() * ratio)
                             .toAlignedRect()
                             .intersected(image.rect());
    int lit = 0;
    int sampled = 0;
    for (int y = pixels.top(); y <= pixels.bottom(); y += 4) {
        for (int x = pixels.left(); x <= pixels.right(); x += 4) {
            ++sampled;
            if (qGray(image.pixel(x, y)) > 40)
                ++lit;
        }
    }
    return sampled ? double(lit) / sampled : 0;
}
