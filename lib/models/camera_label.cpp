/*
 * Picks the label for a camera, replacing blank or automatic names with a numbered default.
 */
#include "models/camera_label.h"

#include <QRegularExpression>

namespace nidora {

bool isAutoCameraName(const QString& name)
{
    // The whole name must match: "kamera 12" is automatic, "Camera 2b" is not.
    static const QRegularExpression automatic(QStringLiteral("^(Camera|Kamera)\\s+\\d+$"),
                                              QRegularExpression::CaseInsensitiveOption);
    const QString trimmed = name.trimmed();
    return trimmed.isEmpty() || automatic.match(trimmed).hasMatch();
}

} // namespace nidora

namespace nidora {

QString parentCameraLabel(const std::function<QString(int)>& defaultCameraName, const std::optional<QString>& storedName,
                          int position)
{
    // Position 2 gives number 3; a negative position gives 1.
    if (!storedName || isAutoCameraName(*storedName))
        return defaultCameraName(position < 0 ? 1 : position + 1);
    return storedName->trimmed();
}

} // namespace nidora
