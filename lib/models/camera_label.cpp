#include "models/camera_label.h"

#include <QRegularExpression>

namespace nidora {

bool isAutoCameraName(const QString& name)
{
    static const QRegularExpression automatic(QStringLiteral("^(Camera|Kamera)\\s+\\d+$"),
                                              QRegularExpression::CaseInsensitiveOption);
    const QString trimmed = name.trimmed();
    return trimmed.isEmpty() || automatic.match(trimmed).hasMatch();
}

} // namespace nidora
