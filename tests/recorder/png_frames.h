#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QPainter>

// A PNG still that changes from frame to frame: a bar moving across a coloured field.
inline QByteArray pngFrame(QSize size, int index)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor::fromHsv((index * 7) % 360, 160, 200));
    QPainter painter(&image);
    painter.fillRect((index * 16) % qMax(1, size.width()), 0, qMax(2, size.width() / 16), size.height(), Qt::white);
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG", 90);
    return bytes;
}
