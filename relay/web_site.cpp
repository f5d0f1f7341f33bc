/*
 * Builds the complete response for a static file or for a refusal, including the security and
 * caching headers. A caller asks WebSite::serves first; answer then parses the target, loads the
 * file, swaps in a precompressed sibling the client accepts, and settles between 200 and 304.
 * Bodies are spans rather than copies: they point at string constants or into the WebFile that
 * travels in the same WebAnswer, so that answer has to outlive the write.
 */
#include "web_site.hpp"

#include "router.hpp"
#include "web_path.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <utility>

namespace nidora::relay {

namespace http = boost::beast::http;

namespace {

// Beast 1.74 takes Boost's string_view.
boost::beast::string_view as_field(std::string_view s) { return {s.data(), s.size()}; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool iequal(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Calls `each(element)` for every element of a comma-separated header list.
template <class Each>
void for_each_listed(std::string_view list, Each&& each) {
  // An empty list makes no call, and a trailing comma adds no element, but an empty element
  // between two commas reaches the callback as an empty view.
  while (!list.empty()) {
    const auto comma = list.find(',');
    each(trim(list.substr(0, comma)));
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
}

// The q value of one Accept-Encoding element ("br;q=0.5"); 1 without one, 0 when unreadable.
double quality(std::string_view params) {
  // Other parameters are skipped until a q turns up: "level=1;q=0.5" gives 0.5.
  while (!params.empty()) {
    const auto semi = params.find(';');
    const std::string_view param = trim(params.substr(0, semi));
    if (param.size() > 2 && (param[0] == 'q' || param[0] == 'Q') && param[1] == '=') {
      // strtod needs a terminated string, which a view into the header is not, hence the copy.
      const std::string value(param.substr(2));
      char* end = nullptr;
      const double q = std::strtod(value.c_str(), &end);
      // The number must use up the whole value, so "0.5x" counts as 0, which means refused. NaN
      // fails both range tests and ends up at 0 too.
      return end == value.c_str() + value.size() && q >= 0 && q <= 1 ? q : 0;
    }
    if (semi == std::string_view::npos) break;
    params.remove_prefix(semi + 1);
  }
  return 1;
}

// The member pointer ties each file suffix to the flag that allows it, so answer can loop over the
// codings without naming them.
struct Variant {
  std::string_view suffix;
  std::string_view coding;
  bool AcceptedEncodings::*accepted;
};
// Preferred first: brotli is the smaller of the two.
constexpr std::array<Variant, 2> kPrecompressed{{{".br", "br", &AcceptedEncodings::br},
                                                 {".gz", "gzip", &AcceptedEncodings::gzip}}};

constexpr std::string_view kNotFound = "Not found\n";

void set_common_headers(http::response_header<>& h) {
  h.set(http::field::server, "nidora-relay");
  h.set("Content-Security-Policy", as_field(kWebContentSecurityPolicy));
  h.set("X-Content-Type-Options", "nosniff");
  h.set("Referrer-Policy", "no-referrer");
  h.set("Permissions-Policy", as_field(kWebPermissionsPolicy));
  h.set("Cross-Origin-Opener-Policy", "same-origin");
  h.set("Cross-Origin-Resource-Policy", "same-origin");
  h.set("X-Frame-Options", "DENY");
}

// A short plain-text answer for a path the site does not serve.
WebAnswer refusal(unsigned status, std::string_view text, unsigned version) {
  WebAnswer a;
  a.response.result(static_cast<http::status>(status));
  a.response.version(version);
  set_common_headers(a.response.base());
  a.response.set(http::field::content_type, "text/plain; charset=utf-8");
  a.response.set(http::field::cache_control, "no-store");
  // The body only refers to the text and no file is attached to keep it alive, so callers must
  // pass text with static storage.
  a.response.body() = {text.data(), text.size()};
  a.response.prepare_payload();
  return a;
}

}  // namespace

std::string_view web_content_type(std::string_view name) {
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".webmanifest", "application/manifest+json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".ttf", "font/ttf"},
      {".otf", "font/otf"},
      {".wasm", "application/wasm"},
      {".txt", "text/plain; charset=utf-8"},
      {".mp3", "audio/mpeg"},
      {".ogg", "audio/ogg"},
      {".wav", "audio/wav"},
      {".webm", "video/webm"},
      {".mp4", "video/mp4"},
  };
  // Only the last dot counts, so "app.js.map" is looked up as ".map". A slash after that dot means
  // it belongs to a folder: "v1.2/readme" has no extension.
  const auto dot = name.rfind('.');
  if (dot != std::string_view::npos && name.find('/', dot) == std::string_view::npos) {
    const std::string_view ext = name.substr(dot);
    for (const auto& [known, type] : kTypes)
      if (iequal(ext, known)) return type;
  }
  return "application/octet-stream";
}

AcceptedEncodings accepted_encodings(std::string_view header) {
  double br = -1, gzip = -1, any = -1;  // -1: not named
  for_each_listed(header, [&](std::string_view element) {
    const auto semi = element.find(';');
    const std::string_view coding = trim(element.substr(0, semi));
    const double q = semi == std::string_view::npos ? 1 : quality(element.substr(semi + 1));
    if (iequal(coding, "br")) br = q;
    else if (iequal(coding, "gzip") || iequal(coding, "x-gzip")) gzip = q;
    else if (coding == "*") any = q;
  });
  // A coding that is named overrides "*", whatever their order. For "gzip;q=0, *" br takes the 1
  // of "*" and is accepted, while gzip keeps its 0 and is not. With no header all three stay at -1
  // and neither is accepted.
  return {(br < 0 ? any : br) > 0, (gzip < 0 ? any : gzip) > 0};
}

bool etag_matches(std::string_view if_none_match, std::string_view etag) {
  bool match = false;
  for_each_listed(if_none_match, [&](std::string_view tag) {
    if (tag == "*") match = true;
    if (tag.substr(0, 2) == "W/") tag.remove_prefix(2);
    if (tag == etag) match = true;
  });
  return match;
}

bool WebSite::serves(const Request& request) {
  if (request.method() != http::verb::get && request.method() != http::verb::head) return false;
  const std::string_view target(request.target().data(), request.target().size());
  // The query is cut off first, so it cannot change which side a path belongs to.
  return !is_endpoint_path(target.substr(0, target.find('?')));
}

WebAnswer WebSite::answer(const Request& request) {
  const unsigned version = request.version();
  const WebPath path = parse_web_path(std::string_view(request.target().data(), request.target().size()));
  if (path.refusal == 400) return refusal(400, "Bad request\n", version);
  // A hidden name gets the same text as a missing file, so the answer does not tell them apart.
  if (path.refusal) return refusal(path.refusal, kNotFound, version);

  std::string name = path.relative;
  // "/" becomes "index.html" and "/docs/" becomes "docs/index.html".
  if (path.folder) name += name.empty() ? "index.html" : "/index.html";
  std::shared_ptr<const WebFile> file = files_.load(name);
  if (!file) return refusal(404, kNotFound, version);

  // A compressed sibling stands in for the file only where the file itself exists, so a client
  // that takes no coding gets the same resource.
  std::string_view coding;
  const auto accept = request[http::field::accept_encoding];
  const AcceptedEncodings accepted = accepted_encodings(std::string_view(accept.data(), accept.size()));
  for (const Variant& v : kPrecompressed) {
    if (!(accepted.*v.accepted)) continue;
    // Only file is replaced; name keeps its original extension, so the content type below still
    // describes the uncompressed resource.
    if (auto compressed = files_.load(name + std::string(v.suffix))) {
      file = std::move(compressed);
      coding = v.coding;
      break;
    }
  }

  WebAnswer a;
  auto& res = a.response;
  res.version(version);
  set_common_headers(res.base());
  // The tag comes from the variant chosen above, so a client's tag is compared with the bytes it
  // would now receive.
  res.set(http::field::etag, file->etag);
  res.set(http::field::cache_control, as_field(name.rfind("assets/", 0) == 0 ? kImmutableCaching : kRevalidatedCaching));
  // Sent with uncompressed answers too, because a shared cache must not reuse this one for a
  // client that accepts other codings.
  res.set(http::field::vary, "Accept-Encoding");
  const auto if_none_match = request[http::field::if_none_match];
  if (!if_none_match.empty() && etag_matches(std::string_view(if_none_match.data(), if_none_match.size()), file->etag)) {
    res.result(http::status::not_modified);
    // A 304 leaves without body or file, but already carries the tag and caching headers set
    // above.
    return a;
  }
  res.result(http::status::ok);
  res.set(http::field::content_type, as_field(web_content_type(name)));
  if (!coding.empty()) res.set(http::field::content_encoding, as_field(coding));
  // Set from the file rather than the body, so HEAD reports the length GET would send.
  res.content_length(file->content.size());
  if (request.method() != http::verb::head) res.body() = {file->content.data(), file->content.size()};
  // Moving the pointer leaves the WebFile where it is, so the body's span stays valid; file is
  // null afterwards, so this comes last.
  a.file = std::move(file);
  return a;
}

}  // namespace nidora::relay
