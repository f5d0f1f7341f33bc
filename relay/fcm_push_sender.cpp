/*
 * Sends a motion alert to each device of a room through the push service and decides what a
 * failure means. send starts one background deliver per device, up to a shared limit on deliveries
 * in flight. deliver calls attempt in a loop, and attempt gets an access token, posts the message
 * and sorts the answer into an Outcome that ends the loop or asks for another try. The running
 * deliveries use the sender's members, so the sender must outlive them.
 */
#include "fcm_push_sender.hpp"

#include "log.hpp"
#include "push_error.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>

#include <openssl/sha.h>

#include <cstdio>

namespace nidora::relay {

namespace asio = boost::asio;
using nlohmann::ordered_json;

// The kind starts as failed, so a path that sets nothing else ends the delivery. A zero status
// means no HTTP answer to report, and a zero retry_after that no wait was asked for.
struct FcmPushSender::Outcome {
  enum Kind { sent, dropped, retry, failed } kind = failed;
  std::string code;
  unsigned status = 0;
  std::chrono::milliseconds retry_after{0};
};

namespace {

// The service's error status and FCM error code, and whether a field violation names the token.
struct ServiceError {
  std::string status;
  std::string error_code;
  bool about_token = false;
};

ServiceError read_service_error(const std::string& body) {
  ServiceError out;
  // Parses without exceptions: a body that is not JSON, such as a proxy's HTML page, gives a
  // discarded value, fails the check below and leaves the result empty.
  const auto doc = nlohmann::json::parse(body, nullptr, false);
  if (!doc.is_object() || !doc.contains("error") || !doc["error"].is_object()) return out;
  const auto& error = doc["error"];
  if (error.contains("status") && error["status"].is_string()) out.status = error["status"].get<std::string>();
  if (!error.contains("details") || !error["details"].is_array()) return out;
  for (const auto& detail : error["details"]) {
    if (!detail.is_object()) continue;
    // If several details carry a code, the last one stays.
    if (detail.contains("errorCode") && detail["errorCode"].is_string())
      out.error_code = detail["errorCode"].get<std::string>();
    if (detail.contains("fieldViolations") && detail["fieldViolations"].is_array()) {
      for (const auto& violation : detail["fieldViolations"])
        if (violation.is_object() && violation.value("field", "") == "message.token") out.about_token = true;
    }
  }
  return out;
}

// Only fixed upper-case codes from the service go into the log.
std::string loggable_code(const std::string& code, const char* fallback) {
  // UNREGISTERED passes as it is, while text with spaces, digits or small letters gives the
  // fallback.
  if (code.empty() || code.size() > 40) return fallback;
  for (char c : code)
    if (!(c == '_' || (c >= 'A' && c <= 'Z'))) return fallback;
  return code;
}

}  // namespace

// The first four bytes of the SHA-256 as eight hex digits, enough to match log lines about one
// device without writing its token. Two tokens can share a value, so it is no key for lookups.
std::string token_fingerprint(const std::string& token) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(token.data()), token.size(), digest);
  char hex[9];
  std::snprintf(hex, sizeof hex, "%02x%02x%02x%02x", digest[0], digest[1], digest[2], digest[3]);
  return hex;
}

ordered_json fcm_message(const MotionAlert& alert, const DeviceRegistration& device) {
  ordered_json notification;
  notification["title"] = alert.label.empty() ? "Nidora" : alert.label;
  // Any reason other than "sound", an empty one included, reads as motion.
  notification["body"] = alert.reason == "sound" ? "Sound detected" : "Motion detected";
  // Data values must be strings; the app reads these to open the right camera.
  ordered_json data;
  data["type"] = "motion_alert";
  data["roomId"] = alert.room;
  data["reason"] = alert.reason;
  if (!alert.label.empty()) data["label"] = alert.label;
  ordered_json message;
  message["token"] = device.token;
  message["notification"] = std::move(notification);
  message["data"] = std::move(data);
  message["android"] = {{"priority", "HIGH"}};
  // The double braces make an object with one pair; single braces would make a two-element array.
  return {{"message", std::move(message)}};
}

// client_ reads settings_.timeout and tokens_ is given client_. Members are initialized in the
// order the class declares them, so that order must stay settings_, client_, tokens_.
FcmPushSender::FcmPushSender(asio::any_io_executor executor, asio::ssl::context& tls, const ServiceAccountKey& key,
                             std::string token_uri, FcmSettings settings, DropToken drop_token)
    : executor_(executor),
      settings_(std::move(settings)),
      client_(executor, tls, settings_.timeout),
      tokens_(key, std::move(token_uri), client_),
      drop_token_(std::move(drop_token)) {
  if (settings_.project.empty()) throw std::invalid_argument("the push service needs a project id");
  if (settings_.attempts == 0) throw std::invalid_argument("push attempts must be at least 1");
  // Trailing slashes are cut because the path added below brings its own. The URL is built once
  // here and reused for each message.
  std::string base = settings_.endpoint;
  while (!base.empty() && base.back() == '/') base.pop_back();
  send_url_ = parse_https_url(base + "/v1/projects/" + settings_.project + "/messages:send");
}

// Returns how many deliveries were started, not how many arrived; their results appear in the log
// alone.
std::size_t FcmPushSender::send(const MotionAlert& alert, const std::vector<DeviceRegistration>& devices) {
  std::size_t started = 0;
  for (const auto& device : devices) {
    if (in_flight_ >= settings_.max_in_flight) {
      // Devices over the limit are skipped, not queued: if the limit is reached after 4 of 10, the
      // log shows 6 skipped.
      log_event("push", {{"room", alert.room},
                         {"reason", alert.reason},
                         {"result", "failed"},
                         {"error", "busy"},
                         {"skipped", devices.size() - started}});
      break;
    }
    // Counted before the spawn, because deliver may start later and this loop could otherwise run
    // past the limit.
    ++in_flight_;
    ++started;
    asio::co_spawn(executor_, deliver(alert, device), asio::detached);
  }
  return started;
}

// Takes copies, since the coroutine goes on after send has returned and the caller's alert and
// list may be gone.
asio::awaitable<void> FcmPushSender::deliver(MotionAlert alert, DeviceRegistration device) {
  // Gives the slot back when the body ends, whether by one of the returns or by an exception.
  struct Count {
    std::size_t& n;
    ~Count() { --n; }
  } count{in_flight_};

  auto log = [&](const char* result, unsigned attempts, const Outcome* outcome) {
    ordered_json fields;
    fields["room"] = alert.room;
    fields["reason"] = alert.reason;
    fields["device"] = token_fingerprint(device.token);
    fields["platform"] = device.platform;
    fields["result"] = result;
    fields["attempts"] = attempts;
    if (outcome && !outcome->code.empty()) fields["error"] = outcome->code;
    if (outcome && outcome->status) fields["status"] = outcome->status;
    log_event("push", std::move(fields));
  };

  asio::steady_timer pause(executor_);
  auto backoff = settings_.backoff;
  // With a backoff of 1 s, 5 attempts and a high enough maximum, the waits are 1, 2, 4 and 8
  // seconds, and the fifth failure is final.
  for (unsigned tries = 1;; ++tries) {
    const Outcome outcome = co_await attempt(alert, device);
    switch (outcome.kind) {
      case Outcome::sent:
        log("sent", tries, nullptr);
        co_return;
      case Outcome::dropped:
        try {
          drop_token_(alert.room, device.token);
        } catch (const std::exception&) {
          // An exception here would end the event loop; the token is tried again next alert.
          Outcome kept = outcome;
          kept.code = "drop_failed";
          log("failed", tries, &kept);
          co_return;
        }
        log("dropped", tries, &outcome);
        co_return;
      case Outcome::failed:
        log("failed", tries, &outcome);
        co_return;
      case Outcome::retry:
        break;
    }
    // Checked before the wait, so the last failure is logged at once.
    if (tries >= settings_.attempts) {
      log("failed", tries, &outcome);
      co_return;
    }
    if (outcome.retry_after > settings_.backoff_max) {
      // An alert that arrives minutes late misleads more than it helps.
      Outcome late = outcome;
      late.code = "retry_after_too_long";
      log("failed", tries, &late);
      co_return;
    }
    // The longer wait wins: with a backoff of 4 s and a Retry-After of 30 s, the pause is 30 s.
    pause.expires_after(std::max(backoff, outcome.retry_after));
    boost::system::error_code ec;
    // The error goes into ec and is not thrown, so a wait that is cut short leads straight to the
    // next try.
    co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    // Doubles from the previous backoff, not from Retry-After, and stops at the maximum: 40 s
    // becomes 60 s under a limit of 60.
    backoff = std::min(backoff * 2, settings_.backoff_max);
  }
}

asio::awaitable<FcmPushSender::Outcome> FcmPushSender::attempt(const MotionAlert& alert,
                                                               const DeviceRegistration& device) {
  Outcome out;
  HttpsResponse response;
  try {
    // Inside the try because getting the access token can fail too, and such a failure is sorted
    // like one of the message itself.
    const std::string access_token = co_await tokens_.token();
    const HttpsClient::Headers headers = {{"Authorization", "Bearer " + access_token},
                                          {"Content-Type", "application/json"},
                                          {"Accept", "application/json"}};
    response = co_await client_.request(send_url_, boost::beast::http::verb::post, headers,
                                        fcm_message(alert, device).dump());
  } catch (const PushError& e) {
    out.kind = e.transient() ? Outcome::retry : Outcome::failed;
    out.code = e.code();
    out.status = e.status();
    out.retry_after = e.retry_after();
    co_return out;
  } catch (const boost::system::system_error&) {
    // Must stay ahead of the std::exception handler, which would also match this type and end the
    // delivery without a retry.
    out.kind = Outcome::retry;
    out.code = "unreachable";
    co_return out;
  } catch (const std::exception&) {
    // Keeps the initial kind, failed. For example, dump throws on a label that is not valid UTF-8,
    // and another try would meet the same text.
    out.code = "internal";
    co_return out;
  }

  out.status = response.status;
  if (response.status >= 200 && response.status < 300) {
    out.kind = Outcome::sent;
    co_return out;
  }
  const ServiceError error = read_service_error(response.body);
  // Prefers the FCM code, then the general status, then "http_error". This is for the log; the
  // branches below compare the unfiltered code.
  out.code = loggable_code(error.error_code.empty() ? error.status : error.error_code, "http_error");
  // A bare 404 may mean a wrong project: only the service's word that the token is gone drops it.
  if (response.status == 404 && error.error_code == "UNREGISTERED") {
    out.kind = Outcome::dropped;
  } else if (response.status == 400 && error.about_token) {
    // A 400 that does not name the token is about the message, so it falls through to failed and
    // the registration stays.
    out.kind = Outcome::dropped;
  } else if (response.status == 401) {
    tokens_.invalidate();  // revoked or expired early: the next try exchanges a new one
    out.kind = Outcome::retry;
  } else if (transient_status(response.status)) {
    out.kind = Outcome::retry;
    // Zero or a short value leaves the wait to the backoff in deliver, and one above the maximum
    // ends the delivery there.
    out.retry_after = parse_retry_after(response.retry_after);
  } else {
    out.kind = Outcome::failed;
  }
  co_return out;
}

}  // namespace nidora::relay
