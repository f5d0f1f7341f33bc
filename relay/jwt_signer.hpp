#pragma once
// Compact JSON Web Tokens signed RS256 (RSASSA-PKCS1-v1_5 with SHA-256) with OpenSSL.

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

typedef struct evp_pkey_st EVP_PKEY;

namespace nidora::relay {

class JwtSigner {
 public:
  // Throws std::runtime_error when the PEM holds no RSA private key.
  explicit JwtSigner(const std::string& pem_private_key);
  ~JwtSigner();
  JwtSigner(const JwtSigner&) = delete;
  JwtSigner& operator=(const JwtSigner&) = delete;

  // "header.claims.signature", each part base64url without padding.
  std::string sign(const nlohmann::ordered_json& claims) const;

 private:
  EVP_PKEY* key_ = nullptr;
};

std::string base64url(std::string_view bytes);

}  // namespace nidora::relay
