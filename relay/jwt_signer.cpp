/*
 * Turns JSON claims into RS256-signed tokens with a private key that is parsed once and owned
 * until the signer is destroyed. sign encodes the header and claims with base64url, signs exactly
 * that joined text, and appends the signature in the same encoding.
 */
#include "jwt_signer.hpp"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>
#include <stdexcept>
#include <vector>

namespace nidora::relay {

// Three bytes become four characters; a remainder of one or two bytes becomes two or three, with
// no padding. "Man" gives TWFu, "Ma" gives TWE and "M" gives TQ.
std::string base64url(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    // The casts keep bytes from 0x80 up from being sign-extended and flooding the higher bits.
    const unsigned v = static_cast<unsigned char>(bytes[i]) << 16 | static_cast<unsigned char>(bytes[i + 1]) << 8 |
                       static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[v >> 18 & 63];
    out += kAlphabet[v >> 12 & 63];
    out += kAlphabet[v >> 6 & 63];
    out += kAlphabet[v & 63];
  }
  if (const std::size_t rest = bytes.size() - i; rest > 0) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kAlphabet[v >> 18 & 63];
    out += kAlphabet[v >> 12 & 63];
    if (rest == 2) out += kAlphabet[v >> 6 & 63];
  }
  return out;
}

JwtSigner::JwtSigner(const std::string& pem_private_key) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(
      BIO_new_mem_buf(pem_private_key.data(), static_cast<int>(pem_private_key.size())), &BIO_free);
  if (bio) key_ = PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr);
  // A constructor that throws never gets its destructor run, so a key of the wrong type is freed
  // here. Freeing null is harmless.
  if (!key_ || EVP_PKEY_base_id(key_) != EVP_PKEY_RSA) {
    EVP_PKEY_free(key_);
    key_ = nullptr;
    throw std::runtime_error("service-account key: private_key is not an RSA private key in PEM");
  }
}

JwtSigner::~JwtSigner() { EVP_PKEY_free(key_); }

std::string JwtSigner::sign(const nlohmann::ordered_json& claims) const {
  static const std::string header = base64url(R"({"alg":"RS256","typ":"JWT"})");
  const std::string input = header + '.' + base64url(claims.dump());

  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  std::size_t length = 0;
  // With no output buffer, EVP_DigestSign only reports the largest size the signature may have.
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key_) != 1 ||
      EVP_DigestSign(ctx.get(), nullptr, &length, reinterpret_cast<const unsigned char*>(input.data()),
                     input.size()) != 1)
    throw std::runtime_error("RS256 signing failed");
  std::vector<unsigned char> signature(length);
  // This call signs and sets `length` to the bytes really written, which is why the result uses it
  // and not the vector's size.
  if (EVP_DigestSign(ctx.get(), signature.data(), &length, reinterpret_cast<const unsigned char*>(input.data()),
                     input.size()) != 1)
    throw std::runtime_error("RS256 signing failed");
  return input + '.' +
         base64url(std::string_view(reinterpret_cast<const char*>(signature.data()), length));
}

}  // namespace nidora::relay
