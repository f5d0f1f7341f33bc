#pragma once
// One JSON object per line on stdout, so journald and log shippers can parse it.
// Callers never pass secrets (the access token, device push tokens) or request bodies.

#include <nlohmann/json.hpp>

#include <chrono>
#include <string_view>

namespace nidora::relay {

void log_event(std::string_view event, nlohmann::ordered_json fields = nlohmann::ordered_json::object());

// An event that may repeat thousands of times a second (a refusal, a store outage) is logged at
// most once a minute, with how many there were since the last line.
class ThrottledLog {
 public:
  explicit ThrottledLog(const char* event) : event_(event) {}
  void note(nlohmann::ordered_json fields = nlohmann::ordered_json::object()) {
    ++count_;
    const auto now = std::chrono::steady_clock::now();
    if (now < next_) return;
    next_ = now + std::chrono::minutes(1);
    fields["count"] = count_;
    log_event(event_, std::move(fields));
    count_ = 0;
  }

 private:
  const char* event_;
  std::chrono::steady_clock::time_point next_{};
  std::size_t count_ = 0;
};

}  // namespace nidora::relay
