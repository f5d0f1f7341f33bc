#pragma once
// The web app's files under one root folder, read whole (they are small) and kept in memory
// while they stay unchanged on disk. Nothing outside the root is ever opened: a name that
// resolves elsewhere (a symlink out of the root) is as absent as a missing file.

#include <cstddef>
#include <filesystem>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace nidora::relay {

// A file above this is not served: read on the relay's loop, a large one would stall every
// connection while it loads.
inline constexpr std::size_t kMaxWebFile = 8u << 20;
// What the cache may hold in all; the least recently served files go first.
inline constexpr std::size_t kWebCacheBytes = 64u << 20;

struct WebFile {
  std::string content;
  std::string etag;  // quoted, from the content, so every relay process answers alike
};

class WebFiles {
 public:
  // Throws std::runtime_error when `root` is not a readable folder.
  explicit WebFiles(const std::filesystem::path& root);

  // `relative` comes from parse_web_path. Null when there is no regular file of that name
  // within the root (or it is larger than kMaxWebFile, which is logged).
  std::shared_ptr<const WebFile> load(const std::string& relative);

  const std::filesystem::path& root() const { return root_; }

 private:
  struct Identity {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    long long mtime_ns = 0;
    bool operator==(const Identity&) const = default;
  };
  struct Entry {
    std::string key;
    Identity identity;
    std::shared_ptr<const WebFile> file;
  };

  std::optional<std::filesystem::path> inside_root(const std::string& relative) const;
  void remember(std::string key, Identity identity, std::shared_ptr<const WebFile> file);

  std::filesystem::path root_;  // canonical
  std::list<Entry> order_;      // most recently served first
  std::unordered_map<std::string, std::list<Entry>::iterator> index_;
  std::size_t cached_bytes_ = 0;
};

// Where the built app is looked for when no root is given: beside the program in a build tree
// (bin/../web), then where the package installs it (bin/../share/nidora/web).
std::vector<std::filesystem::path> default_web_roots(const std::filesystem::path& program_dir);
// The first of those that holds an index.html, or nothing.
std::optional<std::filesystem::path> find_web_root(const std::filesystem::path& program_dir);

}  // namespace nidora::relay
