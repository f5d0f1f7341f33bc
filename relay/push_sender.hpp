#pragma once
// Hands motion alerts of armed rooms to whatever delivers pushes. Real delivery comes later;
// the default sender writes one log line per registered device, without the token itself.

#include "armed_store.hpp"

#include <string>
#include <vector>

namespace nidora::relay {

struct MotionAlert {
  std::string room;
  std::string reason;  // "motion" or "sound"
  std::string label;   // camera display name, may be empty
};

class PushSender {
 public:
  virtual ~PushSender() = default;
  // Returns how many devices the alert was handed on for.
  virtual std::size_t send(const MotionAlert& alert, const std::vector<DeviceRegistration>& devices) = 0;
};

class LogPushSender final : public PushSender {
 public:
  std::size_t send(const MotionAlert& alert, const std::vector<DeviceRegistration>& devices) override;
};

}  // namespace nidora::relay
