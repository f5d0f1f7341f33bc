#include "armed_store.hpp"

#include <chrono>
#include <stdexcept>

namespace nidora::relay {

namespace {

// Chained calls work on a temporary that lives to the end of the full expression, so such a write
// is finalized before the next statement runs. Bound parameters count from 1, result columns from
// 0.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql) : db_(db) {
    // When preparing fails, SQLite leaves stmt_ null, so there is nothing to finalize although the
    // destructor does not run.
    if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK)
      throw std::runtime_error(std::string("sqlite prepare: ") + sqlite3_errmsg(db));
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement& bind(int i, const std::string& v) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes at once, so v need not outlive this call.
    sqlite3_bind_text(stmt_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Statement& bind(int i, std::int64_t v) {
    sqlite3_bind_int64(stmt_, i, v);
    return *this;
  }
  bool step() {
    // True means a row is ready to read, false that the statement has finished. A lock still held
    // after the busy timeout comes back as an error code and throws.
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    throw std::runtime_error(std::string("sqlite step: ") + sqlite3_errmsg(db_));
  }
  std::int64_t integer(int col) { return sqlite3_column_int64(stmt_, col); }
  std::string text(int col) {
    // The text is fetched before its length, because sqlite3_column_text may convert the value and
    // so change the byte count. NULL becomes an empty string.
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
    return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col))) : std::string();
  }

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

}  // namespace

std::int64_t ArmedStore::unix_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

ArmedStore::ArmedStore(const std::string& path, UnixClock clock) : clock_(std::move(clock)) {
  if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                      nullptr) != SQLITE_OK) {
    std::string why = db_ ? sqlite3_errmsg(db_) : "out of memory";
    sqlite3_close(db_);
    db_ = nullptr;
    throw std::runtime_error("cannot open state database: " + why);
  }
  sqlite3_busy_timeout(db_, 2000);
  exec("PRAGMA journal_mode=WAL");
  exec("PRAGMA synchronous=NORMAL");
  exec("CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY, value INTEGER NOT NULL)");
  // updated_at: the room's last use (armed, disarmed, asked about, alerted), which pruning goes by.
  exec("CREATE TABLE IF NOT EXISTS room_armed (room TEXT PRIMARY KEY, armed INTEGER NOT NULL, "
       "updated_at INTEGER NOT NULL)");
  exec("CREATE INDEX IF NOT EXISTS room_armed_by_use ON room_armed (updated_at)");
  exec("CREATE TABLE IF NOT EXISTS room_device (room TEXT NOT NULL, token TEXT NOT NULL, platform TEXT NOT NULL, "
       "updated_at INTEGER NOT NULL, PRIMARY KEY (room, token))");
}

ArmedStore::~ArmedStore() { sqlite3_close(db_); }

void ArmedStore::exec(const char* sql) {
  char* err = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &err) != SQLITE_OK) {
    std::string why = err ? err : "unknown error";
    sqlite3_free(err);
    throw std::runtime_error("sqlite: " + why);
  }
}

std::uint64_t ArmedStore::next_epoch() {
  // Takes the write lock up front, so no other connection can write between the update and the
  // read. A failure here throws before there is a transaction to roll back.
  exec("BEGIN IMMEDIATE");
  try {
    // A missing row is inserted as 1; a stored 7 becomes 8.
    Statement(db_, "INSERT INTO meta(key, value) VALUES('cursor_epoch', 1) "
                   "ON CONFLICT(key) DO UPDATE SET value = value + 1")
        .step();
    Statement read(db_, "SELECT value FROM meta WHERE key = 'cursor_epoch'");
    read.step();
    const auto epoch = static_cast<std::uint64_t>(read.integer(0));
    exec("COMMIT");
    return epoch;
  } catch (...) {
    // Calls sqlite3_exec directly, since a throw from exec would replace the original error.
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

bool ArmedStore::armed(const std::string& room) {
  Statement(db_, "UPDATE room_armed SET updated_at = ?2 WHERE room = ?1 AND updated_at < ?2")
      .bind(1, room)
      .bind(2, clock_())
      .step();
  Statement s(db_, "SELECT armed FROM room_armed WHERE room = ?1");
  s.bind(1, room);
  return s.step() && s.integer(0) != 0;
}

void ArmedStore::set_armed(const std::string& room, bool armed, const std::string& device_token,
                           const std::string& platform) {
  const std::int64_t now = clock_();
  exec("BEGIN IMMEDIATE");
  try {
    Statement(db_, "INSERT INTO room_armed(room, armed, updated_at) VALUES(?1, ?2, ?3) "
                   "ON CONFLICT(room) DO UPDATE SET armed = excluded.armed, updated_at = excluded.updated_at")
        .bind(1, room)
        .bind(2, std::int64_t{armed ? 1 : 0})
        .bind(3, now)
        .step();
    if (!device_token.empty()) {
      Statement(db_, "INSERT INTO room_device(room, token, platform, updated_at) VALUES(?1, ?2, ?3, ?4) "
                     "ON CONFLICT(room, token) DO UPDATE SET platform = excluded.platform, "
                     "updated_at = excluded.updated_at")
          .bind(1, room)
          .bind(2, device_token)
          .bind(3, platform)
          .bind(4, now)
          .step();
      // Keep the newest registrations only, so one room cannot grow without bound.
      Statement(db_, "DELETE FROM room_device WHERE room = ?1 AND token NOT IN "
                     "(SELECT token FROM room_device WHERE room = ?1 ORDER BY updated_at DESC, rowid DESC LIMIT ?2)")
          .bind(1, room)
          .bind(2, static_cast<std::int64_t>(kMaxDevicesPerRoom))
          .step();
    }
    exec("COMMIT");
  } catch (...) {
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

std::vector<DeviceRegistration> ArmedStore::devices(const std::string& room) {
  Statement s(db_, "SELECT token, platform FROM room_device WHERE room = ?1 ORDER BY updated_at, rowid");
  s.bind(1, room);
  std::vector<DeviceRegistration> out;
  while (s.step()) out.push_back({s.text(0), s.text(1)});
  return out;
}

void ArmedStore::remove_device(const std::string& room, const std::string& device_token) {
  // Removing a token that is not registered matches no row and is not an error.
  Statement(db_, "DELETE FROM room_device WHERE room = ?1 AND token = ?2").bind(1, room).bind(2, device_token).step();
}

std::size_t ArmedStore::prune(std::chrono::seconds unused_for) {
  const std::int64_t cutoff = clock_() - unused_for.count();
  exec("BEGIN IMMEDIATE");
  try {
    const char* stale = "(SELECT room FROM room_armed WHERE updated_at < ?1 ORDER BY updated_at, room LIMIT ?2)";
    Statement(db_, (std::string("DELETE FROM room_device WHERE room IN ") + stale).c_str())
        .bind(1, cutoff)
        .bind(2, static_cast<std::int64_t>(kPruneBatch))
        .step();
    Statement(db_, (std::string("DELETE FROM room_armed WHERE room IN ") + stale).c_str())
        .bind(1, cutoff)
        .bind(2, static_cast<std::int64_t>(kPruneBatch))
        .step();
    const auto pruned = static_cast<std::size_t>(sqlite3_changes(db_));
    exec("COMMIT");
    return pruned;
  } catch (...) {
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

}  // namespace nidora::relay
