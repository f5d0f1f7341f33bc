#pragma once
// The web app at the relay's own origin: GET and HEAD for every path but the JSON endpoint's,
// answered from a WebFiles root with the headers a browser needs to cache it right and to run
// it locked down.

#include "web_files.hpp"

#include <boost/beast/http.hpp>

#include <memory>
#include <string_view>

namespace nidora::relay {

// The page may load its own scripts, styles, images and workers, talk to its own origin, and
// show camera, microphone and generated media; nothing inline, nothing from elsewhere, never
// framed.
inline constexpr std::string_view kWebContentSecurityPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data: blob:; "
    "media-src 'self' data: blob: mediastream:; connect-src 'self'; worker-src 'self'; manifest-src 'self'; "
    "font-src 'self'; object-src 'none'; base-uri 'none'; form-action 'self'; frame-ancestors 'none'";
inline constexpr std::string_view kWebPermissionsPolicy =
    "camera=(self), microphone=(self), fullscreen=(self), screen-wake-lock=(self), autoplay=(self), "
    "geolocation=(), payment=(), usb=()";
// Hashed file names never change content: a year, without revalidation.
inline constexpr std::string_view kImmutableCaching = "public, max-age=31536000, immutable";
// Everything else (the page, the manifest, the service worker) is asked after on every use.
inline constexpr std::string_view kRevalidatedCaching = "no-cache";

struct WebAnswer {
  boost::beast::http::response<boost::beast::http::span_body<const char>> response;
  std::shared_ptr<const WebFile> file;  // the body's bytes, held until the answer is written
};

class WebSite {
 public:
  using Request = boost::beast::http::request<boost::beast::http::string_body>;

  explicit WebSite(WebFiles files) : files_(std::move(files)) {}

  // Whether the request is the site's: GET or HEAD on any path but the JSON endpoint's.
  static bool serves(const Request& request);
  WebAnswer answer(const Request& request);

  const std::filesystem::path& root() const { return files_.root(); }

 private:
  WebFiles files_;
};

// Exposed for unit tests.
std::string_view web_content_type(std::string_view file_name);
struct AcceptedEncodings {
  bool br = false;
  bool gzip = false;
};
AcceptedEncodings accepted_encodings(std::string_view accept_encoding);
// If-None-Match against one entity tag, compared weakly as the header requires.
bool etag_matches(std::string_view if_none_match, std::string_view etag);

}  // namespace nidora::relay
