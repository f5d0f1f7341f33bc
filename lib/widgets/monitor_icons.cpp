/*
 * Draws named icons from hand-placed vector shapes. drawMonitorIcon() looks the name up in a table
 * and calls one drawing function, which builds its paths in grid units and paints them through a
 * few shared helpers. The painter must already be scaled so that the 24-unit grid fills the wanted
 * area, since no function here sets a transform. Pen and brush are shared state that the functions
 * overwrite and do not restore, so each step that fills a shape sets both first.
 */
#include "widgets/monitor_icons.h"

#include <QPainter>
#include <QPainterPath>

#include <functional>
#include <map>

namespace nidora {

namespace {

// The width is in grid units and scales with the painter. Round caps reach half the width past the
// end points, so a 2-wide line ending at 22 covers up to 23; leave that margin near the grid's
// edge.
QPen linePen(const QColor& color, qreal width = 2)
{
    return QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// Leaves the painter with a visible pen and no brush, so a fill that follows must set both again.
void stroke(QPainter& p, const QColor& color, const QPainterPath& path, qreal width = 2)
{
    p.setPen(linePen(color, width));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
}

QPainterPath polyline(std::initializer_list<QPointF> points)
{
    QPainterPath path;
    bool first = true;
    for (const QPointF& point : points) {
        // The first point only places the pen; a path begun with lineTo would draw a line from (0,
        // 0).
        if (first)
            path.moveTo(point);
        else
            path.lineTo(point);
        first = false;
    }
    return path;
}

void drawEye(QPainter& p, const QColor& color)
{
    QPainterPath lid;
    lid.moveTo(2, 12);
    // A quadratic curve goes only halfway to its control point: at its middle y is (12 + 2 * 2 +
    // 12) / 4 = 7. The lid therefore spans y 7 to 17, not 2 to 22.
    lid.quadTo(12, 2, 22, 12);
    lid.quadTo(12, 22, 2, 12);
    stroke(p, color, lid);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(QPointF(12, 12), 3.2, 3.2);
}

void drawEyeOff(QPainter& p, const QColor& color)
{
    drawEye(p, color);
    stroke(p, color, polyline({QPointF(4, 3.5), QPointF(20, 20.5)}), 2.2);
}

void drawCameraSwitch(QPainter& p, const QColor& color)
{
    QPainterPath body;
    body.addRoundedRect(QRectF(2.5, 6.5, 19, 13.5), 2.5, 2.5);
    // Starts a second, open outline whose ends both lie on the box's top edge at y 6.5, so that
    // edge closes the hump.
    body.moveTo(8, 6.5);
    body.lineTo(9.5, 4);
    body.lineTo(14.5, 4);
    body.lineTo(16, 6.5);
    stroke(p, color, body);
    // Two arrows chasing each other round the lens.
    QPainterPath arcs;
    // Angles are in degrees, counter-clockwise from three o'clock. The arcs cover 20 to 170 and
    // 200 to 350, and the arrowheads sit at the two 30-degree gaps. Without arcMoveTo, arcTo would
    // first draw a line from the current point.
    arcs.arcMoveTo(QRectF(8, 9.5, 8, 8), 20);
    arcs.arcTo(QRectF(8, 9.5, 8, 8), 20, 150);
    arcs.arcMoveTo(QRectF(8, 9.5, 8, 8), 200);
    arcs.arcTo(QRectF(8, 9.5, 8, 8), 200, 150);
    stroke(p, color, arcs, 1.6);
    stroke(p, color, polyline({QPointF(6.6, 12.2), QPointF(8.3, 14), QPointF(10, 12.4)}), 1.6);
    stroke(p, color, polyline({QPointF(17.4, 14.8), QPointF(15.7, 13), QPointF(14, 14.6)}), 1.6);
}

void drawCallEnd(QPainter& p, const QColor& color)
{
    QPainterPath handset;
    handset.moveTo(2.5, 14.5);
    // The upper curve peaks at y (14.5 + 3 * 9 + 3 * 9 + 14.5) / 8, about 10.4, and the lower one
    // at 12.2, which leaves a grip about 1.8 thick.
    handset.cubicTo(7, 9, 17, 9, 21.5, 14.5);
    handset.lineTo(19, 17);
    handset.lineTo(15.5, 15);
    handset.lineTo(15.5, 12.8);
    handset.cubicTo(13, 12, 11, 12, 8.5, 12.8);
    handset.lineTo(8.5, 15);
    handset.lineTo(5, 17);
    handset.closeSubpath();
    // The thin outline in the fill colour rounds the sharp corners and grows the shape by half a
    // unit.
    p.setPen(linePen(color, 1));
    p.setBrush(color);
    p.drawPath(handset);
}

void drawCorners(QPainter& p, const QColor& color, bool outward)
{
    // Enter: an elbow in each screen corner. Exit: the elbows move in and point back out.
    for (const QPointF corner : {QPointF(4, 4), QPointF(20, 4), QPointF(4, 20), QPointF(20, 20)}) {
        // dx and dy point from the corner towards the centre. For (20, 4) they are -1 and 1, and
        // both variants run from (20, 9) to (15, 4): outward bends at (20, 4), inward at (15, 9).
        // Only the bend moves, so the two icons keep the same arm ends.
        const qreal dx = corner.x() < 12 ? 1 : -1;
        const qreal dy = corner.y() < 12 ? 1 : -1;
        if (outward) {
            stroke(p, color, polyline({corner + QPointF(0, 5 * dy), corner, corner + QPointF(5 * dx, 0)}));
        } else {
            const QPointF elbow = corner + QPointF(5 * dx, 5 * dy);
            stroke(p, color, polyline({elbow - QPointF(5 * dx, 0), elbow, elbow - QPointF(0, 5 * dy)}));
        }
    }
}

void drawTorch(QPainter& p, const QColor& color, bool on)
{
    QPainterPath body;
    body.moveTo(7, 3);
    body.lineTo(17, 3);
    body.lineTo(17, 7);
    body.lineTo(14.5, 11);
    body.lineTo(14.5, 21);
    body.lineTo(9.5, 21);
    body.lineTo(9.5, 11);
    body.lineTo(7, 7);
    body.closeSubpath();
    if (on) {
        p.setPen(linePen(color, 1.5));
        p.setBrush(color);
        p.drawPath(body);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        // This mode erases what is already painted, so the switch becomes a hole showing what lies
        // behind the item. Only the brush's opacity matters, not its black. The target needs an
        // alpha channel for this.
        p.setCompositionMode(QPainter::CompositionMode_DestinationOut);
        p.drawEllipse(QPointF(12, 14.5), 1.3, 1.3);
        // Back to normal painting, or whatever the painter draws next would erase as well.
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    } else {
        stroke(p, color, body, 1.8);
        stroke(p, color, polyline({QPointF(7, 7), QPointF(17, 7)}), 1.5);
        stroke(p, color, polyline({QPointF(3.5, 3.5), QPointF(20.5, 20.5)}), 1.8);
    }
}

void drawMic(QPainter& p, const QColor& color, bool filled)
{
    if (filled) {
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawRoundedRect(QRectF(8.5, 2.5, 7, 12), 3.5, 3.5);
    } else {
        QPainterPath capsule;
        // The 2-wide stroke adds one unit on each side, so this 6 by 11 capsule appears as 8 by
        // 13.
        capsule.addRoundedRect(QRectF(9, 3, 6, 11), 3, 3);
        stroke(p, color, capsule);
    }
    QPainterPath stand;
    stand.moveTo(5.5, 11);
    // The cradle's lowest point is y (11 + 3 * 19 + 3 * 19 + 11) / 8 = 17. The stem starts at
    // 17.5, inside the stroke's thickness, so the two join without a gap.
    stand.cubicTo(5.5, 19, 18.5, 19, 18.5, 11);
    stand.moveTo(12, 17.5);
    stand.lineTo(12, 21);
    stroke(p, color, stand);
}

void drawClose(QPainter& p, const QColor& color)
{
    stroke(p, color, polyline({QPointF(5, 5), QPointF(19, 19)}), 2.4);
    stroke(p, color, polyline({QPointF(19, 5), QPointF(5, 19)}), 2.4);
}

void drawAddCamera(QPainter& p, const QColor& color)
{
    QPainterPath body;
    body.addRoundedRect(QRectF(2, 6, 14, 12), 2, 2);
    // The lens starts and ends on x 16, the body's right edge (2 + 14), so it needs no closing
    // line.
    body.moveTo(16, 10);
    body.lineTo(21.5, 7);
    body.lineTo(21.5, 17);
    body.lineTo(16, 14);
    stroke(p, color, body, 1.8);
    stroke(p, color, polyline({QPointF(9, 9), QPointF(9, 15)}), 1.8);
    stroke(p, color, polyline({QPointF(6, 12), QPointF(12, 12)}), 1.8);
}

void drawGrid(QPainter& p, const QColor& color)
{
    p.setPen(linePen(color, 1.8));
    p.setBrush(Qt::NoBrush);
    // Cells end at 10.5 and start again at 13.5. The pen takes 0.9 from each side of that gap,
    // leaving 1.2 visible.
    for (const QRectF& cell : {QRectF(3.5, 3.5, 7, 7), QRectF(13.5, 3.5, 7, 7), QRectF(3.5, 13.5, 7, 7), QRectF(13.5, 13.5, 7, 7)})
        p.drawRoundedRect(cell, 1.5, 1.5);
}

void drawCheckCircle(QPainter& p, const QColor& color)
{
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(QPointF(12, 12), 10, 10);
    // The tick is white whatever the colour, so a white icon colour would hide it.
    stroke(p, Qt::white, polyline({QPointF(7.5, 12.5), QPointF(10.5, 15.5), QPointF(16.5, 9)}), 2.2);
}

void drawMoon(QPainter& p, const QColor& color)
{
    QPainterPath disc;
    disc.addEllipse(QPointF(11, 13), 8.5, 8.5);
    QPainterPath bite;
    bite.addEllipse(QPointF(16, 8.5), 7, 7);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    // The crescent is cut as geometry, so the background shows through without an erasing mode.
    p.drawPath(disc.subtracted(bite));
    p.drawEllipse(QPointF(19.5, 16.5), 1.2, 1.2);
}


// The outline is symmetrical about x 12: each point at x has a partner at 24 - x, as 16.5 has 7.5.
// Move both when changing one.
QPainterPath shieldPath()
{
    QPainterPath shield;
    shield.moveTo(12, 2.5);
    shield.lineTo(20, 5.5);
    shield.lineTo(20, 11);
    shield.cubicTo(20, 16, 16.5, 19.5, 12, 21.5);
    shield.cubicTo(7.5, 19.5, 4, 16, 4, 11);
    shield.lineTo(4, 5.5);
    shield.closeSubpath();
    return shield;
}

void drawShield(QPainter& p, const QColor& color, bool filled)
{
    if (filled) {
        // The same 2-wide outline as the unfilled shield, so switching between them does not
        // change the size.
        p.setPen(linePen(color));
        p.setBrush(color);
        p.drawPath(shieldPath());
        return;
    }
    stroke(p, color, shieldPath());
}

void drawTimer(QPainter& p, const QColor& color)
{
    QPainterPath face;
    // The face spans y 5.5 to 21.5, which leaves room above it for the button at 2.5.
    face.addEllipse(QPointF(12, 13.5), 8, 8);
    stroke(p, color, face);
    stroke(p, color, polyline({QPointF(12, 13.5), QPointF(12, 9)}));
    stroke(p, color, polyline({QPointF(9.5, 2.5), QPointF(14.5, 2.5)}));
    stroke(p, color, polyline({QPointF(18.5, 6), QPointF(20, 4.5)}));
}

void drawRunning(QPainter& p, const QColor& color)
{
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(QPointF(14.5, 4), 2.2, 2.2);
    stroke(p, color, polyline({QPointF(8, 9.5), QPointF(12, 7.5), QPointF(15, 9), QPointF(17, 12), QPointF(20, 12.5)}), 2.2);
    // The body and front leg start at the shoulder (12, 7.5) used by the arms, and the back leg
    // starts at the hip (10.5, 14). Move a joint in every line that uses it.
    stroke(p, color, polyline({QPointF(12, 7.5), QPointF(10.5, 14), QPointF(14, 17), QPointF(14, 22)}), 2.2);
    stroke(p, color, polyline({QPointF(10.5, 14), QPointF(8.5, 18.5), QPointF(4, 19.5)}), 2.2);
}

void drawSpeaker(QPainter& p, const QColor& color)
{
    QPainterPath box = polyline({QPointF(3, 9), QPointF(7, 9), QPointF(12, 4.5), QPointF(12, 19.5), QPointF(7, 15), QPointF(3, 15)});
    box.closeSubpath();
    p.setPen(linePen(color));
    p.setBrush(color);
    p.drawPath(box);
    QPainterPath waves;
    waves.moveTo(15.5, 9);
    waves.quadTo(17.5, 12, 15.5, 15);
    // A new moveTo keeps the waves apart within one path; otherwise a line would join them.
    waves.moveTo(18, 6.5);
    waves.quadTo(22, 12, 18, 17.5);
    stroke(p, color, waves);
}

void drawLink(QPainter& p, const QColor& color, bool broken)
{
    QPainterPath left;
    left.addRoundedRect(QRectF(2, 8.5, 10, 7), 3.5, 3.5);
    QPainterPath right;
    right.addRoundedRect(QRectF(12, 8.5, 10, 7), 3.5, 3.5);
    if (broken) {
        // addRoundedRect appends, so the path is emptied first, or the intact loop would be drawn
        // as well. The new loops end at 10.5 and start at 13.5 instead of meeting at 12.
        left = QPainterPath();
        left.addRoundedRect(QRectF(1.5, 8.5, 9, 7), 3.5, 3.5);
        right = QPainterPath();
        right.addRoundedRect(QRectF(13.5, 8.5, 9, 7), 3.5, 3.5);
        stroke(p, color, polyline({QPointF(9, 3), QPointF(10.5, 6)}));
        stroke(p, color, polyline({QPointF(15, 21), QPointF(13.5, 18)}));
    } else {
        stroke(p, color, polyline({QPointF(8, 12), QPointF(16, 12)}));
    }
    stroke(p, color, left);
    stroke(p, color, right);
}

void drawHistory(QPainter& p, const QColor& color)
{
    QPainterPath arc;
    arc.arcMoveTo(QRectF(3.5, 3.5, 17, 17), 160);
    // A negative sweep runs clockwise: from 160 degrees over the top and round to -160. That
    // leaves a 40-degree gap on the left, with the arrowhead at its upper end.
    arc.arcTo(QRectF(3.5, 3.5, 17, 17), 160, -320);
    stroke(p, color, arc);
    stroke(p, color, polyline({QPointF(2, 8), QPointF(4.2, 10.5), QPointF(7, 8.5)}));
    stroke(p, color, polyline({QPointF(12, 7.5), QPointF(12, 12), QPointF(15, 14)}));
}

void drawMemoryCard(QPainter& p, const QColor& color)
{
    QPainterPath card = polyline({QPointF(9, 2.5), QPointF(18, 2.5), QPointF(18, 21.5), QPointF(6, 21.5), QPointF(6, 5.5)});
    // The closing line from (6, 5.5) to (9, 2.5) forms the card's cut corner.
    card.closeSubpath();
    stroke(p, color, card);
    for (qreal x : {10.0, 12.5, 15.0})
        stroke(p, color, polyline({QPointF(x, 5.5), QPointF(x, 8.5)}), 1.6);
}

// "HQ" and "HD" marks: a rounded box with two letters drawn as strokes.
void drawQualityMark(QPainter& p, const QColor& color, bool hd)
{
    QPainterPath box;
    box.addRoundedRect(QRectF(2, 5, 20, 14), 2.5, 2.5);
    stroke(p, color, box);
    // These three strokes are the H that both marks share; only the second letter depends on hd.
    stroke(p, color, polyline({QPointF(6, 9), QPointF(6, 15)}), 1.6);
    stroke(p, color, polyline({QPointF(10, 9), QPointF(10, 15)}), 1.6);
    stroke(p, color, polyline({QPointF(6, 12), QPointF(10, 12)}), 1.6);
    QPainterPath second;
    if (hd) {
        second.moveTo(13.5, 9);
        second.lineTo(15.5, 9);
        second.quadTo(18.5, 9, 18.5, 12);
        second.quadTo(18.5, 15, 15.5, 15);
        second.lineTo(13.5, 15);
        second.closeSubpath();
    } else {
        second.addEllipse(QPointF(16, 12), 2.6, 3);
        // The tail starts inside the ring and crosses it, which tells the Q from an O.
        second.moveTo(16.5, 13.5);
        second.lineTo(18.8, 16);
    }
    stroke(p, color, second, 1.6);
}

} // namespace

bool drawMonitorIcon(QPainter& painter, const QString& name, const QColor& color)
{
    // Built once, on the first call. The lambdas fix the flag for functions that draw two
    // variants. A new icon needs an entry here to be reachable.
    static const std::map<QString, std::function<void(QPainter&, const QColor&)>> icons{
        {QStringLiteral("eye"), drawEye},
        {QStringLiteral("eyeOff"), drawEyeOff},
        {QStringLiteral("cameraSwitch"), drawCameraSwitch},
        {QStringLiteral("callEnd"), drawCallEnd},
        {QStringLiteral("fullscreen"), [](QPainter& p, const QColor& c) { drawCorners(p, c, true); }},
        {QStringLiteral("fullscreenExit"), [](QPainter& p, const QColor& c) { drawCorners(p, c, false); }},
        {QStringLiteral("torchOn"), [](QPainter& p, const QColor& c) { drawTorch(p, c, true); }},
        {QStringLiteral("torchOff"), [](QPainter& p, const QColor& c) { drawTorch(p, c, false); }},
        {QStringLiteral("mic"), [](QPainter& p, const QColor& c) { drawMic(p, c, false); }},
        {QStringLiteral("micFilled"), [](QPainter& p, const QColor& c) { drawMic(p, c, true); }},
        {QStringLiteral("close"), drawClose},
        {QStringLiteral("addCamera"), drawAddCamera},
        {QStringLiteral("grid"), drawGrid},
        {QStringLiteral("checkCircle"), drawCheckCircle},
        {QStringLiteral("moon"), drawMoon},
        {QStringLiteral("shield"), [](QPainter& p, const QColor& c) { drawShield(p, c, false); }},
        {QStringLiteral("shieldFilled"), [](QPainter& p, const QColor& c) { drawShield(p, c, true); }},
        {QStringLiteral("timer"), drawTimer},
        {QStringLiteral("running"), drawRunning},
        {QStringLiteral("speaker"), drawSpeaker},
        {QStringLiteral("link"), [](QPainter& p, const QColor& c) { drawLink(p, c, false); }},
        {QStringLiteral("linkOff"), [](QPainter& p, const QColor& c) { drawLink(p, c, true); }},
        {QStringLiteral("history"), drawHistory},
        {QStringLiteral("memoryCard"), drawMemoryCard},
        {QStringLiteral("hq"), [](QPainter& p, const QColor& c) { drawQualityMark(p, c, false); }},
        {QStringLiteral("hd"), [](QPainter& p, const QColor& c) { drawQualityMark(p, c, true); }},
    };
    // Names match exactly, including case. An unknown name returns before the painter is touched,
    // so the caller can still draw something else.
    const auto found = icons.find(name);
    if (found == icons.end())
        return false;
    found->second(painter, color);
    return true;
}

} // namespace nidora
