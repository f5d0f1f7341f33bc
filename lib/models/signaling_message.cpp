/*
 * Converts signaling messages to and from JSON and reads loosely typed payload values. Decoding is
 * strict about the optional text fields, which throw when they hold another type, but lenient
 * about the rest: an unreadable type stays unknown and a payload that is not an object is dropped.
 * The payload readers do not throw for an unsuitable type; they answer false or nothing, as they
 * do for a null pointer.
 */
#include "models/signaling_message.h"

#include <cmath>

namespace nidora {

namespace {

void putOptional(nlohmann::ordered_json& object, const char* key, const std::optional<QString>& value)
{
    if (value)
        object[key] = value->toStdString();
}

// A JSON null reads the same as a missing key.
std::optional<QString> optionalText(const nlohmann::ordered_json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    if (!it->is_string())
        throw SignalingMessageError(std::string("Invalid signaling message: \"") + key + "\" is not a string");
    return QString::fromStdString(it->get<std::string>());
}

} // namespace

nlohmann::ordered_json SignalingMessage::toJson() const
{
    nlohmann::ordered_json object;
    object["type"] = name(type).toStdString();
    object["roomId"] = roomId.toStdString();
    putOptional(object, "fromRole", fromRole);
    putOptional(object, "fromPeerId", fromPeerId);
    putOptional(object, "toPeerId", toPeerId);
    if (payload)
        object["payload"] = *payload;
    putOptional(object, "text", text);
    return object;
}

SignalingMessage SignalingMessage::fromJson(const nlohmann::ordered_json& object)
{
    if (!object.is_object())
        throw SignalingMessageError("Invalid signaling message: not a JSON object");
    SignalingMessage message;
    const auto type = object.find("type");
    if (type != object.end() && type->is_string())
        message.type = peerSignalTypeFromName(QString::fromStdString(type->get<std::string>()));
    // A missing room becomes an empty string, and toJson() writes the key even then.
    message.roomId = optionalText(object, "roomId").value_or(QString());
    message.fromRole = optionalText(object, "fromRole");
    message.fromPeerId = optionalText(object, "fromPeerId");
    message.toPeerId = optionalText(object, "toPeerId");
    const auto payload = object.find("payload");
    if (payload != object.end() && payload->is_object())
        message.payload = *payload;
    message.text = optionalText(object, "text");
    return message;
}

bool payloadBool(const nlohmann::ordered_json* value)
{
    if (!value)
        return false;
    if (value->is_boolean())
        return value->get<bool>();
    // Only exactly one counts: 1 and 1.0 are true, 2 is false.
    if (value->is_number())
        return value->get<double>() == 1.0;
    if (value->is_string()) {
        const QString text = QString::fromStdString(value->get<std::string>()).trimmed().toLower();
        return text == QLatin1String("true") || text == QLatin1String("1");
    }
    return false;
}

std::optional<qint64> payloadInt(const nlohmann::ordered_json* value)
{
    if (!value)
        return std::nullopt;
    if (value->is_number_integer())
        return value->get<qint64>();
    if (value->is_number_float()) {
        // Drops the fraction towards zero: 2.9 gives 2 and -2.9 gives -2.
        const double number = std::trunc(value->get<double>());
        // Converting an infinite or out-of-range double to qint64 is undefined. The bound also
        // stays below 2^53, up to which doubles hold whole numbers exactly.
        if (!std::isfinite(number) || std::abs(number) > 9.0e15)
            return std::nullopt;
        return qint64(number);
    }
    if (value->is_string()) {
        bool ok = false;
        // The whole text must be a decimal integer: " 42 " gives 42, while "4.5" gives nothing.
        const qint64 number = QString::fromStdString(value->get<std::string>()).trimmed().toLongLong(&ok, 10);
        return ok ? std::optional<qint64>(number) : std::nullopt;
    }
    return std::nullopt;
}

} // namespace nidora
