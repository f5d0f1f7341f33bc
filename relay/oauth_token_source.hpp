#pragma once
// Access tokens for the push service: a JWT bearer assertion signed with the service-account
// key, exchanged at the token endpoint, and kept until shortly before it expires. Callers that
// ask while an exchange is under way share it.

#include "https_client.hpp"
#include "jwt_signer.hpp"
#include "service_account_key.hpp"

#include <utility>  // std::exchange, which Boost 1.74's awaitable.hpp uses without including

#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>

namespace nidora::relay {

class OAuthTokenSource {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr const char* kScope = "https://www.googleapis.com/auth/firebase.messaging";
  // A token is renewed this long before the service said it expires.
  static constexpr std::chrono::seconds kRenewBefore{60};

  // `token_uri` is where the assertion goes and its audience. Throws when the key is unusable.
  OAuthTokenSource(const ServiceAccountKey& key, std::string token_uri, HttpsClient& client);

  // A usable access token; throws PushError when none can be had.
  boost::asio::awaitable<std::string> token();
  // Forget the cached token (the service refused it before its time).
  void invalidate();

 private:
  struct Exchange;
  boost::asio::awaitable<void> exchange();

  std::string client_email_;
  std::string token_uri_;
  HttpsUrl token_url_;
  JwtSigner signer_;
  HttpsClient& client_;
  std::string access_token_;
  Clock::time_point renew_at_{};
  std::shared_ptr<Exchange> pending_;
};

}  // namespace nidora::relay
