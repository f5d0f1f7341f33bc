/*
 * Paints a small vector icon chosen by name. Setting a new name or colour emits the change signal
 * and schedules a repaint; paint then centres and scales the drawing grid within the item and
 * picks one draw function by name. Those functions work purely in grid coordinates and set their
 * own pen and brush, so none depends on what was drawn before. Names not handled here go on to
 * drawMonitorIcon.
 */
#include "widgets/app_icon.h"

#include "theme/app_theme.h"
#include "widgets/monitor_icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QtMath>

namespace nidora {

namespace {

// Every icon is drawn on a 24 × 24 grid and scaled to the item.
constexpr qreal grid = 24;

void drawGear(QPainter& p, const QColor& color)
{
    p.setPen(QPen(color, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    QPainterPath teeth;
    const QPointF centre(12, 12);
    for (int i = 0; i < 8; ++i) {
        // Eight teeth stand 45 degrees apart. For i = 2 the angle is 90 degrees, which points down
        // because y grows downwards: the tooth runs from (12, 18.5) to (12, 21.5).
        const qreal angle = qDegreesToRadians(i * 45.0);
        const QPointF inner = centre + QPointF(qCos(angle), qSin(angle)) * 6.5;
        const QPointF outer = centre + QPointF(qCos(angle), qSin(angle)) * 9.5;
        teeth.moveTo(inner);
        teeth.lineTo(outer);
    }
    p.drawPath(teeth);
    p.drawEllipse(centre, 6.5, 6.5);
    p.drawEllipse(centre, 2.5, 2.5);
}

// Joins the points into one open line with round caps and joins. It replaces the painter's pen and
// brush, so callers that draw something else afterwards must set their own. An empty list draws
// nothing.
void drawPolyline(QPainter& p, const QColor& color, std::initializer_list<QPointF> points, qreal width = 2)
{
    p.setPen(QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    QPainterPath path;
    bool first = true;
    for (const QPointF& point : points) {
        if (first)
            path.moveTo(point);
        else
            path.lineTo(point);
        first = false;
    }
    p.drawPath(path);
}

void drawVideoCamera(QPainter& p, const QColor& color)
{
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawRoundedRect(QRectF(2, 6, 14, 12), 2, 2);
    QPainterPath lens;
    lens.moveTo(17, 10);
    lens.lineTo(22, 7);
    lens.lineTo(22, 17);
    lens.lineTo(17, 14);
    lens.closeSubpath();
    p.drawPath(lens);
}

void drawPhone(QPainter& p, const QColor& color)
{
    p.setPen(QPen(color, 2));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(6.5, 2, 11, 20), 2, 2);
    drawPolyline(p, color, {QPointF(10.5, 18.5), QPointF(13.5, 18.5)});
}

void drawDesktop(QPainter& p, const QColor& color)
{
    p.setPen(QPen(color, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(2, 3.5, 20, 13), 1.5, 1.5);
    drawPolyline(p, color, {QPointF(12, 16.5), QPointF(12, 20.5)});
    drawPolyline(p, color, {QPointF(7.5, 20.5), QPointF(16.5, 20.5)});
}

void drawOpenInNew(QPainter& p, const QColor& color)
{
    // The frame stays open at the top right, where the arrow head and its shaft are drawn.
    drawPolyline(p, color, {QPointF(11, 4), QPointF(4, 4), QPointF(4, 20), QPointF(20, 20), QPointF(20, 13)});
    drawPolyline(p, color, {QPointF(14, 4), QPointF(20, 4), QPointF(20, 10)});
    drawPolyline(p, color, {QPointF(20, 4), QPointF(11, 13)});
}

// The app's mark: a white eye-shaped lens on a primary-blue tile.
void drawAppMark(QPainter& p)
{
    p.setPen(Qt::NoPen);
    p.setBrush(AppTheme::color(AppTheme::primaryBlue));
    p.drawRoundedRect(QRectF(0, 0, grid, grid), 5, 5);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(12, 12), 7, 7);
    p.setBrush(AppTheme::color(AppTheme::inkBlue));
    p.drawEllipse(QPointF(12, 12), 3.6, 3.6);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(13.3, 10.7), 1.1, 1.1);
}

} // namespace

AppIcon::AppIcon(QQuickItem* parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    setImplicitSize(24, 24);
}

void AppIcon::setName(const QString& name)
{
    // An unchanged value returns early, which avoids a needless repaint and stops a two-way
    // binding from looping.
    if (m_name == name)
        return;
    m_name = name;
    Q_EMIT nameChanged();
    update();
}

void AppIcon::setColor(const QColor& color)
{
    if (m_color == color)
        return;
    m_color = color;
    Q_EMIT colorChanged();
    update();
}

void AppIcon::paint(QPainter* painter)
{
    // The shorter side sets the scale and the rest is split evenly. In a 48 by 30 item the side is
    // 30, the drawing moves 9 to the right and the scale is 1.25.
    const qreal side = qMin(width(), height());
    if (side <= 0)
        return;
    painter->setRenderHint(QPainter::Antialiasing);
    // The shift comes before the scale because it is measured in item units, not grid units.
    painter->translate((width() - side) / 2, (height() - side) / 2);
    painter->scale(side / grid, side / grid);
    // The app mark takes no colour and keeps its own. The back arrow passes through its tip twice,
    // so shaft and head form a single stroke.
    if (m_name == QLatin1String("settings"))
        drawGear(*painter, m_color);
    else if (m_name == QLatin1String("back"))
        drawPolyline(*painter, m_color, {QPointF(20, 12), QPointF(4, 12), QPointF(11, 5), QPointF(4, 12), QPointF(11, 19)});
    else if (m_name == QLatin1String("chevronRight"))
        drawPolyline(*painter, m_color, {QPointF(9, 5), QPointF(16, 12), QPointF(9, 19)}, 2.4);
    else if (m_name == QLatin1String("videoCamera"))
        drawVideoCamera(*painter, m_color);
    else if (m_name == QLatin1String("phone"))
        drawPhone(*painter, m_color);
    else if (m_name == QLatin1String("desktop"))
        drawDesktop(*painter, m_color);
    else if (m_name == QLatin1String("openInNew"))
        drawOpenInNew(*painter, m_color);
    else if (m_name == QLatin1String("app"))
        drawAppMark(*painter);
    else
        drawMonitorIcon(*painter, m_name, m_color);
}

} // namespace nidora
