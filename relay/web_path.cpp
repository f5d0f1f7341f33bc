#include "web_path.hpp"

#include <optional>

namespace nidora::relay {

namespace {

WebPath refused(unsigned status, std::string why) {
  WebPath p;
  p.refusal = status;
  p.why = std::move(why);
  return p;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Strict: a '%' without two hex digits is malformed rather than taken literally, and '+' is a
// plus sign (it means a space only in queries).
std::optional<std::string> percent_decode_path(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '%') {
      out.push_back(in[i]);
      continue;
    }
    if (i + 2 >= in.size()) return std::nullopt;
    const int hi = hex_value(in[i + 1]), lo = hex_value(in[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<char>(hi * 16 + lo));
    i += 2;
  }
  return out;
}

bool is_control(unsigned char c) { return c < 0x20 || c == 0x7f; }

}  // namespace

WebPath parse_web_path(std::string_view target) {
  // Origin form only: an absolute URL ("http://host/x"), "*" or a relative path is not a file.
  if (target.empty() || target.front() != '/') return refused(400, "the path must start with /");
  const std::string_view raw = target.substr(0, target.find('?'));
  if (raw.find('#') != std::string_view::npos) return refused(400, "a request path has no fragment");
  const auto decoded = percent_decode_path(raw);
  if (!decoded) return refused(400, "the path has a malformed %-escape");
  const std::string& path = *decoded;
  if (path.size() > kMaxWebPath) return refused(400, "the path is too long");

  WebPath out;
  std::size_t start = 1;
  while (start <= path.size()) {
    const std::size_t slash = path.find('/', start);
    const std::size_t end = slash == std::string::npos ? path.size() : slash;
    const std::string_view segment(path.data() + start, end - start);
    const bool last = slash == std::string::npos;
    if (segment.empty()) {
      // Only the root ("/") and a folder ("/a/") end in an empty segment.
      if (!last) return refused(400, "the path has an empty segment");
      out.folder = true;
      break;
    }
    if (segment == "." || segment == "..") return refused(400, "the path has a . or .. segment");
    if (segment.size() > kMaxWebSegment) return refused(400, "a path segment is too long");
    for (const char c : segment) {
      if (c == '\\') return refused(400, "the path has a backslash");
      if (is_control(static_cast<unsigned char>(c))) return refused(400, "the path has a control character");
    }
    // Hidden files (".git", tool stamps) are never part of the app.
    if (segment.front() == '.') return refused(404, "hidden files are not served");
    if (!out.relative.empty()) out.relative.push_back('/');
    out.relative.append(segment);
    if (last) break;
    start = end + 1;
  }
  return out;
}

}  // namespace nidora::relay
