// The web app at the relay's origin: types, caching and revalidation, precompressed files, the
// security headers, where the relay finds the app, and a JSON endpoint that stays as it was.

#include "relay_harness.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace relaytest;

namespace {

// Runs a real relay process over a temporary site and checks over HTTP what it answers. The Web
// fixture fills a folder and points a relay at it with --web-root; its tests then request files
// and compare status, body and headers. One test also starts a second relay without the app, to
// compare JSON answers between the two. WebDiscovery instead starts a copied relay binary without
// options, to see which folder it picks from its own location. The remaining tests cover an
// oversized file and start-up options that must make the relay refuse to start.
const std::string kPage = "<!doctype html><title>Nidora</title><script type=module src=/assets/app-9f8e7d.js></script>";
const std::string kScript = "import './vendor-11aa22.js'; export const app = 1;";

// GoogleTest builds a new fixture for each test, so each one has its own folder and relay, and a
// test may rewrite a file without disturbing the others.
class Web : public ::testing::Test {
 protected:
  // The members are initialised before this body runs, so the relay already has its root while
  // these files are still being written. The tests therefore also rely on the relay noticing files
  // that appear after its start.
  Web() {
    site.write("index.html", kPage);
    site.write("assets/app-9f8e7d.js", kScript);
    site.write("assets/app-9f8e7d.js.br", "BROTLI-BYTES");
    site.write("assets/app-9f8e7d.js.gz", "GZIP-BYTES");
    site.write("assets/style-33cc44.css", "body{margin:0}");
    site.write("assets/only-gz-55dd66.js", "plain");
    site.write("assets/only-gz-55dd66.js.gz", "GZIP-ONLY");
    // Only the compressed form exists here, so that a request for the plain name can be shown to
    // give 404.
    site.write("assets/no-original-77ee88.js.br", "ORPHAN");
    site.write("manifest.webmanifest", R"({"name":"Nidora"})");
    site.write("sw.js", "self.addEventListener('fetch', () => {});");
    site.write("icons/icon-192.png", "\x89PNG");
    site.write("icons/icon.svg", "<svg/>");
    site.write("fonts/Inter-Regular.otf", "OTTO");
    site.write("help/index.html", "<p>help</p>");
    site.write("data.bin", "\x01\x02");
  }
  // Must stay declared above the relay: members are built in this order and destroyed in reverse,
  // so the folder exists before the relay gets its path and outlives the process using it.
  TempWebRoot site;
  RelayProcess relay{{"--web-root", site.root()}};
};

TEST_F(Web, FilesComeWithTheirTypeTheirCachingAndTheSecurityHeaders) {
  // 31536000 seconds is 365 days. In the table below only the files under /assets/ expect it;
  // everything else expects no-cache.
  const std::string immutable = "public, max-age=31536000, immutable";
  struct Case {
    std::string target, type, cache_control, body;
  };
  // The query in "/?pin=123456" must not take part in finding the file, and a folder path with a
  // final slash gives that folder's index.html.
  const Case cases[] = {
      {"/", "text/html; charset=utf-8", "no-cache", kPage},
      {"/index.html", "text/html; charset=utf-8", "no-cache", kPage},
      {"/?pin=123456", "text/html; charset=utf-8", "no-cache", kPage},
      {"/help/", "text/html; charset=utf-8", "no-cache", "<p>help</p>"},
      {"/assets/app-9f8e7d.js", "text/javascript; charset=utf-8", immutable, kScript},
      {"/assets/style-33cc44.css", "text/css; charset=utf-8", immutable, "body{margin:0}"},
      {"/manifest.webmanifest", "application/manifest+json", "no-cache", R"({"name":"Nidora"})"},
      // The service worker must be revalidated, or a fixed app would never reach the browser.
      {"/sw.js", "text/javascript; charset=utf-8", "no-cache", "self.addEventListener('fetch', () => {});"},
      {"/icons/icon-192.png", "image/png", "no-cache", "\x89PNG"},
      {"/icons/icon.svg", "image/svg+xml", "no-cache", "<svg/>"},
      {"/fonts/Inter-Regular.otf", "font/otf", "no-cache", "OTTO"},
      {"/data.bin", "application/octet-stream", "no-cache", "\x01\x02"},
  };
  HttpClient client(relay.port());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    const auto r = client.request("GET", c.target);
    ASSERT_EQ(r.status, 200u);
    EXPECT_EQ(r.body, c.body);
    EXPECT_EQ(r.headers.at("content-type"), c.type);
    EXPECT_EQ(r.headers.at("cache-control"), c.cache_control);
    // The request names no Accept-Encoding, so the script must come plain even though .br and .gz
    // siblings lie beside it.
    EXPECT_EQ(r.headers.count("content-encoding"), 0u);
    EXPECT_EQ(r.headers.at("x-content-type-options"), "nosniff");
    EXPECT_EQ(r.headers.at("referrer-policy"), "no-referrer");
    EXPECT_EQ(r.headers.count("access-control-allow-origin"), 0u) << "the app is same-origin only";
    const std::string csp = r.headers.at("content-security-policy");
    // rfind with position 0 can match only at the very start, so this means "begins with". The
    // policy has to open with the default-src rule.
    EXPECT_EQ(csp.rfind("default-src 'self';", 0), 0u) << csp;
    // The semicolon inside the first two parts pins the end of the directive: a further source
    // after 'self' would make the search fail.
    for (const char* part : {"script-src 'self';", "connect-src 'self';", "frame-ancestors 'none'", "object-src 'none'"})
      EXPECT_NE(csp.find(part), std::string::npos) << part;
    EXPECT_EQ(csp.find("unsafe-inline"), std::string::npos);
    EXPECT_EQ(csp.find("unsafe-eval"), std::string::npos);
    const std::string permissions = r.headers.at("permissions-policy");
    EXPECT_NE(permissions.find("camera=(self)"), std::string::npos);
    EXPECT_NE(permissions.find("microphone=(self)"), std::string::npos);
  }
}

TEST_F(Web, UnknownPathsAreNotFoundAndTheJsonEndpointIsAsWithoutTheApp) {
  HttpClient client(relay.port());
  // These are near misses as well as unknown names: a folder without its final slash, a folder
  // that has no index.html, and a file with a slash added.
  for (const char* target : {"/nothing.html", "/assets/app-000000.js", "/help", "/icons/", "/sw.js/"}) {
    SCOPED_TRACE(target);
    const auto r = client.request("GET", target);
    EXPECT_EQ(r.status, 404u);
    // A 404 for a page path still carries the app's policy, unlike the answers of the JSON
    // endpoint further down, which must not have that header at all.
    EXPECT_NE(r.headers.at("content-security-policy").find("default-src 'self'"), std::string::npos);
  }

  // Every request the relay took before gets the same answer from a relay without the app.
  RelayProcess plain;
  HttpClient without(plain.port());
  struct Case {
    std::string method, target, body;
  };
  const std::string join = R"({"action":"join","roomId":"123456","fromRole":"baby","fromPeerId":"station01"})";
  // Several rows use paths that the app also answers for GET, such as POST to "/" and
  // "/index.html". The method decides: these must still reach the relay's own handling.
  const Case cases[] = {
      {"GET", HttpClient::endpoint(), ""},
      {"GET", "/nidora/signal.php?token=" + kToken, ""},
      {"GET", "/signal.php", ""},
      {"POST", HttpClient::endpoint(), join},
      {"POST", HttpClient::endpoint(), "not json"},
      {"POST", "/", join},
      {"POST", "/index.html?token=" + kToken, join},
      {"HEAD", HttpClient::endpoint(), ""},
      {"PUT", HttpClient::endpoint(), join},
      {"OPTIONS", "/signal.php", ""},
      {"OPTIONS", "/", ""},
  };
  // Both relays receive the same rows in the same order, so whatever the repeated join messages
  // leave behind is alike on both sides when the answers are compared.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.target);
    const auto with_app = client.request(c.method, c.target, c.body);
    const auto without_app = without.request(c.method, c.target, c.body);
    EXPECT_EQ(with_app.status, without_app.status);
    EXPECT_EQ(with_app.body, without_app.body);
    // Compares the complete header sets, so a header added, dropped or changed by the presence of
    // the app fails here.
    EXPECT_EQ(with_app.headers, without_app.headers);
    EXPECT_EQ(with_app.headers.count("content-security-policy"), 0u);
  }
  // Equal answers could also be equally broken ones. This makes sure that the endpoint really
  // succeeds; a missing "ok" counts as false.
  EXPECT_EQ(client.request("GET", HttpClient::endpoint()).parsed().value("ok", false), true);
}

TEST_F(Web, RevalidationAndHeadFollowTheFileOnDisk) {
  HttpClient client(relay.port());
  const auto first = client.request("GET", "/");
  const std::string etag = first.headers.at("etag");
  // Checked with ASSERT because the table below cuts off the first and last character to get an
  // unquoted tag, which makes sense only if both are quotes.
  ASSERT_EQ(etag.front(), '"');
  ASSERT_EQ(etag.back(), '"');

  struct Case {
    std::string if_none_match;
    unsigned status;
  };
  // A match may be the tag itself, its weak form, one entry of a list, or the star. A different
  // tag, or the right one without its quotes, must give the full page again.
  const Case cases[] = {
      {etag, 304}, {"W/" + etag, 304}, {"\"other\", " + etag, 304}, {"*", 304},
      {"\"other\"", 200}, {etag.substr(1, etag.size() - 2), 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.if_none_match);
    const auto r = client.request("GET", "/", "", {{"If-None-Match", c.if_none_match}});
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.headers.at("etag"), etag);
    EXPECT_EQ(r.headers.at("cache-control"), "no-cache");
    EXPECT_EQ(r.body, c.status == 304 ? "" : kPage);
  }

  const auto head = client.request("HEAD", "/");
  EXPECT_EQ(head.status, 200u);
  EXPECT_EQ(head.headers.at("content-length"), std::to_string(kPage.size()));
  EXPECT_EQ(head.headers.at("etag"), etag);
  EXPECT_EQ(head.headers.at("content-type"), "text/html; charset=utf-8");
  EXPECT_TRUE(head.body.empty());
  // Had the relay sent a body after the HEAD answer, those bytes would be read as the start of
  // this next answer.
  EXPECT_EQ(client.request("GET", "/").body, kPage) << "the connection still carries whole answers";

  // A new build of the page is served at once, under a new tag; the old tag no longer matches.
  const std::string rebuilt = "<!doctype html><title>Nidora 2</title>";
  site.write("index.html", rebuilt);
  const auto after = client.request("GET", "/", "", {{"If-None-Match", etag}});
  EXPECT_EQ(after.status, 200u);
  EXPECT_EQ(after.body, rebuilt);
  EXPECT_NE(after.headers.at("etag"), etag);
}

TEST_F(Web, PrecompressedSiblingsAreServedToClientsThatAcceptThem) {
  struct Case {
    std::string target, accept_encoding, encoding, body;
  };
  // An empty encoding means that no Content-Encoding header is expected. With "gzip, deflate, br"
  // the answer is br although it is named last, so the order in the request does not decide. A
  // coding with q=0 is refused, names ignore case, and when the accepted coding has no file on
  // disk the next usable one or the original is sent.
  const Case cases[] = {
      {"/assets/app-9f8e7d.js", "gzip, deflate, br", "br", "BROTLI-BYTES"},
      {"/assets/app-9f8e7d.js", "gzip", "gzip", "GZIP-BYTES"},
      {"/assets/app-9f8e7d.js", "br;q=0, gzip", "gzip", "GZIP-BYTES"},
      {"/assets/app-9f8e7d.js", "BR", "br", "BROTLI-BYTES"},
      {"/assets/app-9f8e7d.js", "*", "br", "BROTLI-BYTES"},
      {"/assets/app-9f8e7d.js", "gzip;q=0, *;q=0", "", kScript},
      {"/assets/app-9f8e7d.js", "identity", "", kScript},
      {"/assets/app-9f8e7d.js", "", "", kScript},
      {"/assets/only-gz-55dd66.js", "br, gzip", "gzip", "GZIP-ONLY"},
      {"/assets/only-gz-55dd66.js", "br", "", "plain"},
  };
  HttpClient client(relay.port());
  std::map<std::string, std::string> tags;  // encoding -> etag of the script
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target + " with " + c.accept_encoding);
    std::map<std::string, std::string> headers;
    // The row with an empty value leaves the header out altogether instead of sending it empty.
    if (!c.accept_encoding.empty()) headers["Accept-Encoding"] = c.accept_encoding;
    const auto r = client.request("GET", c.target, "", headers);
    ASSERT_EQ(r.status, 200u);
    EXPECT_EQ(r.body, c.body);
    EXPECT_EQ(r.headers.count("content-encoding") ? r.headers.at("content-encoding") : "", c.encoding);
    EXPECT_EQ(r.headers.at("content-type"), "text/javascript; charset=utf-8") << "the type of the original";
    // Expected on the plain answers too, so that a cache keeps the variants of one address apart
    // whichever it stored first.
    EXPECT_EQ(r.headers.at("vary"), "Accept-Encoding");
    if (c.target == "/assets/app-9f8e7d.js") tags[c.encoding] = r.headers.at("etag");
  }
  // Each coding is its own entity: a cache holding the gzip bytes must not revalidate them as br.
  ASSERT_EQ(tags.size(), 3u);
  EXPECT_NE(tags[""], tags["br"]);
  EXPECT_NE(tags[""], tags["gzip"]);
  EXPECT_NE(tags["br"], tags["gzip"]);
  EXPECT_EQ(client.request("GET", "/assets/app-9f8e7d.js", "", {{"Accept-Encoding", "br"}, {"If-None-Match", tags["gzip"]}})
                .status,
            200u);

  // A compressed file without its original is not a resource of the site.
  EXPECT_EQ(client.request("GET", "/assets/no-original-77ee88.js", "", {{"Accept-Encoding", "br"}}).status, 404u);
}

TEST(WebLimits, AFileAboveTheSizeLimitIsNotServedAndIsLogged) {
  TempWebRoot site;
  site.write("index.html", "ok");
  site.write("assets/huge-123456.js", "");
  // 8 << 20 is 8388608, so the file is 8388609 bytes, one byte above 8 MiB.
  std::filesystem::resize_file(site.root() + "/assets/huge-123456.js", (8u << 20) + 1);  // sparse
  RelayProcess relay{{"--web-root", site.root()}};
  HttpClient client(relay.port());
  EXPECT_EQ(client.request("GET", "/assets/huge-123456.js").status, 404u);
  // The log names the file relative to the web root, without a leading slash.
  EXPECT_NE(relay.log().find(R"("event":"web_file_too_large","file":"assets/huge-123456.js")"), std::string::npos)
      << relay.log();
  // The refusal concerns that one file; the same relay goes on serving the rest of the site.
  EXPECT_EQ(client.request("GET", "/").body, "ok");
}

// A copy of the relay in a folder laid out like a build tree or an installed package.
class WebDiscovery : public ::testing::Test {
 protected:
  WebDiscovery() {
    std::filesystem::create_directories(place.dir() + "/bin");
    // A link where the file system allows one: the binary with its debug information is large.
    std::error_code ec;
    // Hard links cannot cross file systems, so with the temporary folder on another one this sets
    // ec instead of throwing, and the binary is copied.
    std::filesystem::create_hard_link(NIDORA_RELAY_BIN, program(), ec);
    if (ec) std::filesystem::copy_file(NIDORA_RELAY_BIN, program());
  }
  std::string program() const { return place.dir() + "/bin/nidora-relay"; }
  // Counts occurrences, moving on one character after each hit, so overlapping ones count too:
  // "aa" is found twice in "aaa".
  static int count(const std::string& text, const std::string& what) {
    int n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }
  TempWebRoot place;  // its web/ is the build tree's folder beside bin/
};

// Each relay lives in its own block, so it has ended before the folders change and the next one
// looks for the app anew at its start.
TEST_F(WebDiscovery, TheBuildTreesAppComesFirstThenThePackagesThenNone) {
  // Paths are relative to web/, so the leading ../ puts this file under share/ beside bin/. No
  // web/index.html exists yet, which leaves the installed app as the only choice.
  place.write("../share/nidora/web/index.html", "installed");
  {
    RelayProcess relay({}, 0, program());
    EXPECT_EQ(HttpClient(relay.port()).request("GET", "/").body, "installed");
  }
  // Now both places hold a page, so the answer shows which of them wins.
  place.write("index.html", "built");
  {
    RelayProcess relay({}, 0, program());
    EXPECT_EQ(HttpClient(relay.port()).request("GET", "/").body, "built");
    EXPECT_NE(relay.log().find(R"("event":"web_app","served":true,"root":")" + place.root() + "\""), std::string::npos)
        << relay.log();
  }
  // Removes only the page and leaves the web/ folder standing: a folder without index.html must
  // not count as an app.
  std::filesystem::remove(place.root() + "/index.html");
  std::filesystem::remove_all(place.dir() + "/share");
  {
    RelayProcess relay({}, 0, program());
    const auto r = HttpClient(relay.port()).request("GET", "/");
    EXPECT_EQ(r.status, 404u);
    EXPECT_EQ(r.parsed()["error"], "not_found") << "the relay's own answer, as without an app";
    EXPECT_EQ(HttpClient(relay.port()).request("GET", HttpClient::endpoint()).status, 200u);
    // Exactly one such event is expected, although two requests have been answered by then: the
    // choice is reported once, not per request.
    EXPECT_EQ(count(relay.log(), R"("event":"web_app")"), 1) << relay.log();
    EXPECT_NE(relay.log().find(R"("served":false)"), std::string::npos);
  }
}

// RelayProcess throws a std::runtime_error when the relay does not come up, and its text must
// contain the reason. A missing path and a plain file give the same message.
TEST(WebOptions, AnExplicitRootMustBeAFolderAndExcludesNoWeb) {
  struct Case {
    std::vector<std::string> args;
    std::string why;
  };
  // /tmp is a real folder, so the last row can fail only because of the two options being given
  // together.
  const Case cases[] = {
      {{"--web-root", "/nonexistent/nidora-web"}, "is not a folder"},
      {{"--web-root", "/etc/hostname"}, "is not a folder"},
      {{"--web-root", "/tmp", "--no-web"}, "--web-root and --no-web exclude each other"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[1]);
    try {
      RelayProcess relay(c.args);
      // Reached only when the constructor returned, which means that the relay accepted the bad
      // options.
      ADD_FAILURE() << "the relay started";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.why), std::string::npos) << e.what();
    }
  }
}

}  // namespace
