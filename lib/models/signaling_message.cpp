/*
 * Converts a signaling message to the relay's JSON and back. Writing leaves out absent optional
 * fields, and reading treats a missing key and an explicit null alike, so
 * {"roomId":"r1","fromRole":null} comes back out of toJson() without "fromRole". Reading is strict
 * about text fields, where another JSON type throws, but lenient about "type" and "payload", where
 * a wrong JSON type counts as absent.
 */
#include "models/signaling_message.h"

namespace nidora {

namespace {

void putOptional(nlohmann::ordered_json& object, const char* key, const std::optional<QString>& value)
{
    // Tests presence, not content: an empty string is still written.
    if (value)
        object[key] = value->toStdString();
}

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
    // An ordered_json keeps insertion order, so the order of the assignments below is the wire
    // order.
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
    // A missing or non-string type leaves the default, unknown, rather than rejecting the message.
    const auto type = object.find("type");
    if (type != object.end() && type->is_string())
        message.type = peerSignalTypeFromName(QString::fromStdString(type->get<std::string>()));
    // The room is not optional in the struct, so a missing or null roomId becomes an empty string
    // and no error.
    message.roomId = optionalText(object, "roomId").value_or(QString());
    message.fromRole = optionalText(object, "fromRole");
    message.fromPeerId = optionalText(object, "fromPeerId");
    message.toPeerId = optionalText(object, "toPeerId");
    const auto payload = object.find("payload");
    // An array or scalar payload is dropped without an error, which keeps the rule that a present
    // payload is an object.
    if (payload != object.end() && payload->is_object())
        message.payload = *payload;
    message.text = optionalText(object, "text");
    return message;
}

} // namespace nidora
