/*
 * Hands out a bearer token from memory while it is fresh, and otherwise trades a signed assertion
 * for a new one over HTTPS. token() chooses between the cached token, an exchange already running
 * and a new one; exchange() sends the request and fills access_token_ and renew_at_. The caller
 * that starts an exchange publishes it in pending_, and later callers wait on its timer for the
 * same outcome. These members have no lock, so calls must not run in parallel on several threads.
 */
#include "oauth_token_source.hpp"

#include "push_error.hpp"

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>

namespace nidora::relay {

namespace asio = boost::asio;

// Held by shared_ptr so that waiters can still read the error after pending_ was reset. The timer
// is set never to expire and serves as a one-shot event.
struct OAuthTokenSource::Exchange {
  explicit Exchange(const asio::any_io_executor& executor) : done(executor, asio::steady_timer::time_point::max()) {}
  asio::steady_timer done;  // cancelled when the exchange has finished
  std::exception_ptr error;
};

namespace {

// The claims need calendar time, which the steady clock behind renew_at_ cannot give.
std::int64_t unix_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The token endpoint's "error" member, kept only when it looks like an OAuth error code.
std::string oauth_error_code(const std::string& body) {
  // With exceptions off, a malformed body gives a discarded value, which is_object() turns away.
  const auto doc = nlohmann::json::parse(body, nullptr, false);
  if (!doc.is_object() || !doc.contains("error") || !doc["error"].is_string()) return "oauth_error";
  const auto& error = doc["error"].get_ref<const std::string&>();
  // "invalid_grant" becomes "oauth_invalid_grant"; "Bad Request" has capitals and a space, so it
  // falls back to "oauth_error".
  const bool plain = !error.empty() && error.size() <= 40 &&
                     std::all_of(error.begin(), error.end(), [](char c) { return std::islower(static_cast<unsigned char>(c)) || c == '_'; });
  return plain ? "oauth_" + error : "oauth_error";
}

}  // namespace

OAuthTokenSource::OAuthTokenSource(const ServiceAccountKey& key, std::string token_uri, HttpsClient& client)
    : client_email_(key.client_email),
      token_uri_(std::move(token_uri)),
      token_url_(parse_https_url(token_uri_)),
      signer_(key.private_key),
      client_(client) {}

void OAuthTokenSource::invalidate() {
  access_token_.clear();
  renew_at_ = {};
}

asio::awaitable<std::string> OAuthTokenSource::token() {
  if (!access_token_.empty() && Clock::now() < renew_at_) co_return access_token_;
  if (auto shared = pending_) {
    boost::system::error_code ignored;
    // Cancelling the timer ends this wait with an error code, which redirect_error keeps from
    // being thrown.
    co_await shared->done.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
    if (shared->error) std::rethrow_exception(shared->error);
    co_return access_token_;
  }
  auto mine = std::make_shared<Exchange>(co_await asio::this_coro::executor);
  pending_ = mine;
  try {
    co_await exchange();
  } catch (...) {
    // Kept rather than rethrown at once: pending_ must be cleared and the waiters woken first.
    mine->error = std::current_exception();
  }
  // Cleared on success and failure alike, or later callers would wait on a timer that nobody
  // cancels again.
  pending_.reset();
  mine->done.cancel();
  if (mine->error) std::rethrow_exception(mine->error);
  co_return access_token_;
}

asio::awaitable<void> OAuthTokenSource::exchange() {
  const std::int64_t now = unix_now();
  nlohmann::ordered_json claims;
  claims["iss"] = client_email_;
  claims["scope"] = kScope;
  claims["aud"] = token_uri_;
  claims["iat"] = now;
  claims["exp"] = now + 3600;
  const std::string form =
      "grant_type=urn%3Aietf%3Aparams%3Aoauth%3Agrant-type%3Ajwt-bearer&assertion=" + signer_.sign(claims);

  HttpsResponse response;
  try {
    const HttpsClient::Headers headers = {{"Content-Type", "application/x-www-form-urlencoded"},
                                          {"Accept", "application/json"}};
    response = co_await client_.request(token_url_, boost::beast::http::verb::post, headers, form);
  } catch (const boost::system::system_error&) {
    throw PushError("oauth_unreachable", true);
  }
  if (response.status != 200) {
    // A 503 gives "oauth_http_503" and may be retried; a 400 takes its code from the body and is
    // final.
    const bool again = transient_status(response.status);
    throw PushError(again ? "oauth_http_" + std::to_string(response.status) : oauth_error_code(response.body), again,
                    response.status, parse_retry_after(response.retry_after));
  }
  const auto doc = nlohmann::json::parse(response.body, nullptr, false);
  if (!doc.is_object() || !doc.contains("access_token") || !doc["access_token"].is_string() ||
      doc["access_token"].get_ref<const std::string&>().empty())
    throw PushError("oauth_bad_answer", false, response.status);
  // An hour is assumed when the answer gives no number. A lifetime of 3600 means renewal after
  // 3540 seconds.
  std::int64_t lifetime = 3600;
  if (doc.contains("expires_in") && doc["expires_in"].is_number()) lifetime = doc["expires_in"].get<std::int64_t>();
  access_token_ = doc["access_token"].get<std::string>();
  // A token that lives shorter than the renewal margin is used once and not kept.
  renew_at_ = Clock::now() + std::chrono::seconds(lifetime) - kRenewBefore;
}

}  // namespace nidora::relay
