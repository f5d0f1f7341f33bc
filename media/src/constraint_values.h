#pragma once

#include <QVariant>
#include <QVariantMap>

namespace nidora::media {

// Reads a W3C constrainable value: a number, or a map with "exact", "ideal", "max" or "min".
inline int constraintValue(const QVariant& value, int fallback)
{
    if (!value.isValid() || value.isNull())
        return fallback;
    if (value.typeId() == QMetaType::QVariantMap) {
        const QVariantMap map = value.toMap();
        for (const char* key : {"exact", "ideal", "max", "min"})
            if (map.contains(key))
                return constraintValue(map.value(key), fallback);
        return fallback;
    }
    bool ok = false;
    const double number = value.toDouble(&ok);
    return ok ? int(number + 0.5) : fallback;
}

// Whether a getUserMedia entry ("audio", "video") asks for a track: true, or a map of constraints.
inline bool wantsTrack(const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return false;
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    return true;
}

} // namespace nidora::media
