/*
 * Turns a JSON key file into a ServiceAccountKey. The loader reads the whole file into memory and
 * passes the text to the parser, which fetches each field through one helper. Each check that
 * fails throws, so a caller gets either a complete key or none.
 */
#include "service_account_key.hpp"

#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace nidora::relay {

namespace {

// A JSON null counts as absent: that throws for a required member and gives an empty string for an
// optional one. A wrong type throws in both cases, but an empty string is refused only when
// required.
std::string member(const nlohmann::json& doc, const char* name, bool required) {
  const auto it = doc.find(name);
  if (it == doc.end() || it->is_null()) {
    if (required) throw std::runtime_error(std::string("service-account key: missing ") + name);
    return {};
  }
  if (!it->is_string()) throw std::runtime_error(std::string("service-account key: ") + name + " is not a string");
  if (required && it->get_ref<const std::string&>().empty())
    throw std::runtime_error(std::string("service-account key: empty ") + name);
  return it->get<std::string>();
}

}  // namespace

ServiceAccountKey parse_service_account_key(const std::string& text) {
  // The parser's own error text quotes what it last read, which may be part of the private key.
  const auto doc = nlohmann::json::parse(text, nullptr, false);
  // Parsing with exceptions off reports bad syntax as a discarded value, so this test must precede
  // any lookup.
  if (doc.is_discarded()) throw std::runtime_error("service-account key: not valid JSON");
  if (!doc.is_object()) throw std::runtime_error("service-account key: not a JSON object");
  ServiceAccountKey key;
  key.client_email = member(doc, "client_email", true);
  key.private_key = member(doc, "private_key", true);
  key.token_uri = member(doc, "token_uri", true);
  key.project_id = member(doc, "project_id", false);
  return key;
}

ServiceAccountKey load_service_account_key(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read the service-account key file " + path);
  std::ostringstream text;
  text << in.rdbuf();
  return parse_service_account_key(text.str());
}

}  // namespace nidora::relay
