#pragma once
// The push service's service-account key file: who we are (client_email), how we prove it
// (an RSA private key in PEM) and where tokens are exchanged (token_uri).

#include <string>

namespace nidora::relay {

struct ServiceAccountKey {
  std::string client_email;
  std::string private_key;  // PEM; a secret, never logged
  std::string token_uri;
  std::string project_id;  // may be empty; --fcm-project names it then
};

// Throws std::runtime_error with a text that never quotes the file's content.
ServiceAccountKey load_service_account_key(const std::string& path);
ServiceAccountKey parse_service_account_key(const std::string& text);

}  // namespace nidora::relay
