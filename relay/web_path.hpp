#pragma once
// The file a web-app request names, as a path relative to the web root, or why it names none.
// Everything that could climb out of the root or mean different files to different readers is
// refused here, before the file system is asked.

#include <string>
#include <string_view>

namespace nidora::relay {

inline constexpr std::size_t kMaxWebPath = 1024;    // decoded bytes
inline constexpr std::size_t kMaxWebSegment = 255;  // a file name the file system can hold

struct WebPath {
  // Segments joined by '/', never empty segments, "." or "..": "" for the root itself,
  // "assets/app-4f2c.js" for a file. A trailing '/' asks for a folder's index page.
  std::string relative;
  bool folder = false;
  unsigned refusal = 0;  // 0, or the status to answer with (400 malformed, 404 not offered)
  std::string why;
};

// `target` is the request target as sent ("/assets/app.js?v=2"); the query is ignored.
WebPath parse_web_path(std::string_view target);

}  // namespace nidora::relay
