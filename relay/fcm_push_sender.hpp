#pragma once
// Delivers motion alerts through the push service's HTTP v1 API: one message per registered
// device, sent as coroutines on the relay's own event loop (the relay is one thread; every wait
// here is an asynchronous socket or timer wait, so a slow or unreachable service delays only
// its own deliveries). Transient failures (429, 5xx, network) are tried again with doubling
// back-off, at least as long as the service's Retry-After; tokens the service no longer knows are
// handed to `drop_token`. Tokens and access tokens never reach a log line.

#include "https_client.hpp"
#include "oauth_token_source.hpp"
#include "push_sender.hpp"

#include <utility>  // std::exchange, which Boost 1.74's awaitable.hpp uses without including

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ssl/context.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace nidora::relay {

struct FcmSettings {
  std::string endpoint = "https://fcm.googleapis.com";
  std::string project;
  unsigned attempts = 5;                           // tries per device, the first included
  std::chrono::milliseconds backoff{1000};         // wait before the second try, doubled after
  std::chrono::milliseconds backoff_max{60'000};   // a longer Retry-After gives up instead
  std::chrono::milliseconds timeout{10'000};       // one request, connect to answer
  std::size_t max_in_flight = 1024;                // deliveries under way at once
};

class FcmPushSender final : public PushSender {
 public:
  using DropToken = std::function<void(const std::string& room, const std::string& token)>;

  // `tls` must outlive the sender; throws when the key or a URL is unusable.
  FcmPushSender(boost::asio::any_io_executor executor, boost::asio::ssl::context& tls, const ServiceAccountKey& key,
                std::string token_uri, FcmSettings settings, DropToken drop_token);

  // Starts one delivery per device and returns how many were started.
  std::size_t send(const MotionAlert& alert, const std::vector<DeviceRegistration>& devices) override;

  std::size_t in_flight() const { return in_flight_; }

 private:
  struct Outcome;
  boost::asio::awaitable<void> deliver(MotionAlert alert, DeviceRegistration device);
  boost::asio::awaitable<Outcome> attempt(const MotionAlert& alert, const DeviceRegistration& device);

  boost::asio::any_io_executor executor_;
  FcmSettings settings_;
  HttpsClient client_;
  OAuthTokenSource tokens_;
  HttpsUrl send_url_;
  DropToken drop_token_;
  std::size_t in_flight_ = 0;
};

// The message body for one device.
nlohmann::ordered_json fcm_message(const MotionAlert& alert, const DeviceRegistration& device);
// A short fingerprint of a device token, the only trace of it a log line may carry.
std::string token_fingerprint(const std::string& token);

}  // namespace nidora::relay
