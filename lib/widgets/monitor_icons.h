#pragma once

#include <QColor>
#include <QString>

class QPainter;

namespace nidora {

// The line icons of the monitor screens, drawn on a 24 × 24 grid: "eye", "eyeOff",
// "cameraSwitch", "callEnd", "fullscreen", "fullscreenExit", "torchOn", "torchOff", "mic",
// "micFilled", "close", "addCamera", "grid", "checkCircle", "moon", "shield", "shieldFilled", "timer",
// "running", "speaker", "link", "linkOff", "history", "memoryCard", "hq", "hd".
// False for any other name.
bool drawMonitorIcon(QPainter& painter, const QString& name, const QColor& color);

} // namespace nidora
