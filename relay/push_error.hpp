#pragma once
// A failed step of push delivery, with what the caller needs to decide whether to try again.

#include <chrono>
#include <stdexcept>
#include <string>

namespace nidora::relay {

class PushError : public std::runtime_error {
 public:
  // `code` is a short fixed text fit for a log line ("network", "oauth_invalid_grant", ...).
  PushError(std::string code, bool transient, unsigned status = 0,
            std::chrono::milliseconds retry_after = std::chrono::milliseconds(0))
      : std::runtime_error(code), code_(std::move(code)), transient_(transient), status_(status),
        retry_after_(retry_after) {}

  const std::string& code() const { return code_; }
  bool transient() const { return transient_; }
  unsigned status() const { return status_; }
  std::chrono::milliseconds retry_after() const { return retry_after_; }

 private:
  std::string code_;
  bool transient_;
  unsigned status_;
  std::chrono::milliseconds retry_after_;
};

// Retry-After in seconds (an HTTP date or garbage gives 0: the caller's own back-off applies).
inline std::chrono::milliseconds parse_retry_after(const std::string& value) {
  if (value.empty() || value.size() > 6 || value.find_first_not_of("0123456789") != std::string::npos)
    return std::chrono::milliseconds(0);
  return std::chrono::seconds(std::stol(value));
}

// 429 and 5xx are worth another try; other failures are not.
inline bool transient_status(unsigned status) { return status == 429 || (status >= 500 && status <= 599); }

}  // namespace nidora::relay
