/*
 * Writes one "push" log line for each registered device and reports them all as handed on. An
 * alert without a label leaves that field out, and an empty device list logs nothing and returns
 * 0.
 */
#include "push_sender.hpp"

#include "log.hpp"

namespace nidora::relay {

std::size_t LogPushSender::send(const MotionAlert& alert, const std::vector<DeviceRegistration>& devices) {
  std::size_t index = 0;
  for (const auto& device : devices) {
    ++index;
    nlohmann::ordered_json fields;
    fields["room"] = alert.room;
    fields["reason"] = alert.reason;
    if (!alert.label.empty()) fields["label"] = alert.label;
    fields["device"] = index;  // position among the room's registrations, never the token
    fields["devices"] = devices.size();
    fields["platform"] = device.platform;
    log_event("push", std::move(fields));
  }
  return devices.size();
}

}  // namespace nidora::relay
