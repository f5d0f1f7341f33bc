/*
 * Hands out files below one root folder from memory, reading their content only when it is not
 * cached or the file has changed. A load resolves the name inside the root, opens it and takes its
 * identity from the open descriptor; a matching entry is returned, otherwise the file is read,
 * tagged and remembered. The cache is a list in order of use plus an index from canonical path to
 * list position, and both must change together with the byte total.
 */
#include "web_files.hpp"

#include "log.hpp"

#include <openssl/sha.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace nidora::relay {

namespace fs = std::filesystem;

namespace {

struct Descriptor {
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

std::string content_etag(const std::string& content) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(content.data()), content.size(), digest);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string tag = "\"";
  // Twelve digest bytes give 24 hex digits, 26 characters with the quotes an ETag needs; a byte
  // 0xaf becomes "af".
  for (int i = 0; i < 12; ++i) {
    tag.push_back(kHex[digest[i] >> 4]);
    tag.push_back(kHex[digest[i] & 0xf]);
  }
  tag.push_back('"');
  return tag;
}

// A file that changes while it is read is read again on its next request: its identity
// (size, time) no longer matches what was cached.
bool read_whole(int fd, std::size_t size, std::string& out) {
  out.resize(size);
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = ::read(fd, out.data() + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    // The file got shorter since its size was taken; the resize below then drops the unread tail.
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  out.resize(got);
  return true;
}

}  // namespace

WebFiles::WebFiles(const fs::path& root) {
  std::error_code ec;
  root_ = fs::canonical(root, ec);
  if (ec || !fs::is_directory(root_, ec))
    throw std::runtime_error("the web root " + root.string() + " is not a folder");
  if (::access(root_.c_str(), R_OK | X_OK) != 0)
    throw std::runtime_error("the web root " + root_.string() + " is not readable");
}

std::optional<fs::path> WebFiles::inside_root(const std::string& relative) const {
  std::error_code ec;
  // Resolving ".." and symlinks first lets the comparison below judge the real location; a name
  // that does not exist fails here.
  fs::path real = fs::canonical(root_ / relative, ec);
  if (ec) return std::nullopt;
  // Compared by whole components: "/srv/web2" is not inside "/srv/web".
  auto r = root_.begin();
  auto p = real.begin();
  for (; r != root_.end(); ++r, ++p)
    if (p == real.end() || *p != *r) return std::nullopt;
  return real;
}

std::shared_ptr<const WebFile> WebFiles::load(const std::string& relative) {
  const auto path = inside_root(relative);
  if (!path) return nullptr;
  // The canonical path has no symlinks left; O_NOFOLLOW refuses one put in its place since.
  // O_NONBLOCK: a FIFO planted under the root must not stall the loop in open().
  Descriptor d{::open(path->c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)};
  if (d.fd < 0) return nullptr;
  struct stat st {};
  if (::fstat(d.fd, &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  const Identity identity{st.st_dev, st.st_ino, st.st_size,
                          static_cast<long long>(st.st_mtim.tv_sec) * 1'000'000'000LL + st.st_mtim.tv_nsec};
  const std::string key = path->string();
  if (auto it = index_.find(key); it != index_.end()) {
    if (it->second->identity == identity) {
      // Splicing moves the entry to the front without invalidating iterators, so the one held in
      // the index stays right.
      order_.splice(order_.begin(), order_, it->second);
      return it->second->file;
    }
    // The size is read and the list entry erased through `it`, so the index entry has to go last.
    cached_bytes_ -= it->second->file->content.size();
    order_.erase(it->second);
    index_.erase(it);
  }
  if (static_cast<std::size_t>(st.st_size) > kMaxWebFile) {
    log_event("web_file_too_large", {{"file", relative}, {"bytes", st.st_size}, {"limit", kMaxWebFile}});
    return nullptr;
  }
  auto file = std::make_shared<WebFile>();
  if (!read_whole(d.fd, static_cast<std::size_t>(st.st_size), file->content)) {
    log_event("web_file_unreadable", {{"file", relative}});
    return nullptr;
  }
  file->etag = content_etag(file->content);
  remember(key, identity, file);
  return file;
}

void WebFiles::remember(std::string key, Identity identity, std::shared_ptr<const WebFile> file) {
  const std::size_t size = file->content.size();
  // Drops the least recently used files until the new one fits: with a limit of 100, 90 cached and
  // 20 arriving, at least 10 must go. Replies still holding a dropped file keep it alive through
  // their shared_ptr.
  while (!order_.empty() && cached_bytes_ + size > kWebCacheBytes) {
    cached_bytes_ -= order_.back().file->content.size();
    index_.erase(order_.back().key);
    order_.pop_back();
  }
  // The key is copied here because the index takes it by move on the next line.
  order_.push_front({key, identity, std::move(file)});
  index_.emplace(std::move(key), order_.begin());
  cached_bytes_ += size;
}

std::vector<fs::path> default_web_roots(const fs::path& program_dir) {
  return {program_dir / ".." / "web", program_dir / ".." / "share" / "nidora" / "web"};
}

std::optional<fs::path> find_web_root(const fs::path& program_dir) {
  // The first candidate holding an index.html wins; a lookup error counts as not found.
  for (const auto& candidate : default_web_roots(program_dir)) {
    std::error_code ec;
    if (fs::is_regular_file(candidate / "index.html", ec)) return fs::weakly_canonical(candidate, ec);
  }
  return std::nullopt;
}

}  // namespace nidora::relay
