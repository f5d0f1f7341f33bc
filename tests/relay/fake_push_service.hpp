#pragma once
// A stand-in for the push service on loopback: HTTPS with a certificate from a throw-away CA,
// an OAuth2 token endpoint that checks the JWT bearer assertion against the service account's
// public key, and the HTTP v1 send endpoint that checks each message's shape. Answers can be
// scripted per device token; whatever the fake finds wrong is kept in problems().

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace relaytest {

// Key material made once per test program with the openssl tool, removed at exit.
struct PushTestFiles {
  std::string dir;
  std::string ca_cert;      // the throw-away CA: the relay trusts it through --fcm-ca-file
  std::string server_cert;  // 127.0.0.1, signed by the CA
  std::string server_key;
  std::string account_key;  // the service account's RSA key (PKCS#8 PEM)
  std::string account_pub;
  static const PushTestFiles& get();
};

class FakePushService {
 public:
  struct Reply {
    unsigned status = 200;
    std::string body = R"({"name":"projects/nidora-test/messages/1"})";
    std::string retry_after;
  };
  struct Send {
    std::string device_token;
    nlohmann::json message;
    std::chrono::steady_clock::time_point at;
  };

  static constexpr const char* kProject = "nidora-test";
  static constexpr const char* kClientEmail = "relay@nidora-test.iam.example";

  FakePushService();
  ~FakePushService();

  std::string base_url() const;   // https://127.0.0.1:PORT
  std::string token_uri() const;  // base_url() + "/token"
  // Writes a service-account key file naming this service's token endpoint; returns its path.
  std::string write_key_file(const std::string& dir) const;

  void script(const std::string& device_token, std::vector<Reply> replies);  // then 200
  void set_token_lifetime(int seconds);

  std::vector<Send> sends() const;
  int token_requests() const;
  std::vector<std::string> issued_tokens() const;
  std::vector<std::string> problems() const;
  // Waits (with a generous safety limit) until `n` sends arrived.
  bool wait_for_sends(std::size_t n) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Waits (with a generous safety limit) until `pred()` holds.
bool eventually(const std::function<bool()>& pred);

}  // namespace relaytest
