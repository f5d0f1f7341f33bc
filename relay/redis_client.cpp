/*
 * Runs Redis commands from coroutines over one asynchronous hiredis connection driven by Asio.
 * connect() opens a context, hooks a Watcher into hiredis's event callbacks and queues login,
 * database and subscription ahead of other commands; command() queues a request and sleeps on a
 * timer that on_reply() cancels. When a hooked context ends, hiredis calls Watcher::cleanup, which
 * leads to on_gone(), where ctx_ is cleared and the next attempt planned. All this state is shared
 * without a lock, so the executor must run one handler at a time.
 */
#include "redis_client.hpp"

#include "log.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <hiredis/async.h>
#include <hiredis/hiredis.h>

#include <sys/ioctl.h>

#include <algorithm>
#include <charconv>

namespace nidora::relay {

namespace asio = boost::asio;

// Leaves out user and password, so the text can go into log lines. Database 0 is not shown.
std::string RedisEndpoint::redacted() const {
  std::string out = "redis://" + host + ':' + std::to_string(port);
  if (db) out += '/' + std::to_string(db);
  return out;
}

// Parts missing from the URL keep the defaults of RedisEndpoint. On refusal `why`, when given,
// receives a text that quotes nothing from the URL, which may hold a password.
std::optional<RedisEndpoint> parse_redis_url(std::string_view url, std::string* why) {
  auto refuse = [why](const char* text) -> std::optional<RedisEndpoint> {
    if (why) *why = text;
    return std::nullopt;
  };
  constexpr std::string_view scheme = "redis://";
  if (url.substr(0, scheme.size()) != scheme) return refuse("the Redis URL must start with redis://");
  url.remove_prefix(scheme.size());
  RedisEndpoint e;
  // The last '@' ends the credentials, so a password may itself contain one.
  if (const auto at = url.rfind('@'); at != std::string_view::npos) {
    const std::string_view credentials = url.substr(0, at);
    url.remove_prefix(at + 1);
    // The first colon splits user from password, so later colons belong to the password. Without a
    // colon the whole text is the password.
    const auto colon = credentials.find(':');
    if (colon == std::string_view::npos) {
      e.password = std::string(credentials);
    } else {
      e.user = std::string(credentials.substr(0, colon));
      e.password = std::string(credentials.substr(colon + 1));
    }
  }
  std::string_view hostport = url;
  if (const auto slash = url.find('/'); slash != std::string_view::npos) {
    hostport = url.substr(0, slash);
    const std::string_view db = url.substr(slash + 1);
    if (!db.empty()) {
      const auto [end, ec] = std::from_chars(db.data(), db.data() + db.size(), e.db);
      // from_chars stops at the first character that is no digit, so "3x" is caught only by
      // comparing `end`.
      if (ec != std::errc() || end != db.data() + db.size() || e.db < 0)
        return refuse("the Redis database must be a number");
    }
  }
  // Each branch below leaves the bare host in `host` and either nothing or ":port" in `hostport`,
  // which the port check relies on: "cache:6380" becomes "cache" and ":6380".
  std::string_view host = hostport;
  if (!hostport.empty() && hostport.front() == '[') {  // [IPv6]:port
    const auto close = hostport.find(']');
    if (close == std::string_view::npos) return refuse("the Redis host is not a valid address");
    host = hostport.substr(1, close - 1);
    hostport.remove_prefix(close + 1);
    if (!hostport.empty() && hostport.front() != ':') return refuse("the Redis host is not a valid address");
  } else if (const auto colon = hostport.rfind(':'); colon != std::string_view::npos) {
    host = hostport.substr(0, colon);
    hostport.remove_prefix(colon);
  } else {
    hostport = {};
  }
  if (!hostport.empty()) {  // ":port"
    const std::string_view port = hostport.substr(1);
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    // A colon with nothing after it fails here too, since from_chars reports an error for empty
    // text.
    if (ec != std::errc() || end != port.data() + port.size() || value == 0 || value > 65535)
      return refuse("the Redis port must be 1..65535");
    e.port = static_cast<std::uint16_t>(value);
  }
  if (host.empty()) return refuse("the Redis URL names no host");
  e.host = std::string(host);
  return e;
}

namespace {

// Makes a deep copy, nested arrays included, because hiredis frees the reply once the callback
// returns.
RedisValue convert(const redisReply* r) {
  RedisValue v;
  switch (r->type) {
    case REDIS_REPLY_INTEGER:
      v.type = RedisValue::Type::integer;
      v.integer = r->integer;
      break;
    case REDIS_REPLY_STRING:
    case REDIS_REPLY_STATUS:
    case REDIS_REPLY_ERROR:
      v.type = r->type == REDIS_REPLY_STRING   ? RedisValue::Type::string
               : r->type == REDIS_REPLY_STATUS ? RedisValue::Type::status
                                               : RedisValue::Type::error;
      // Copied by length, so values with zero bytes stay whole.
      v.str.assign(r->str, r->len);
      break;
    case REDIS_REPLY_ARRAY:
      v.type = RedisValue::Type::array;
      v.elements.reserve(r->elements);
      for (std::size_t i = 0; i < r->elements; ++i) v.elements.push_back(convert(r->element[i]));
      break;
    // Nil and the types not listed leave the value as it was constructed.
    default:
      break;
  }
  return v;
}

}  // namespace

// Watches the context's socket for hiredis. The descriptor is borrowed: hiredis closes it.
struct RedisClient::Watcher : std::enable_shared_from_this<Watcher> {
  Watcher(asio::any_io_executor ex, redisAsyncContext* c) : socket(ex, c->c.fd), ctx(c) {}

  asio::posix::stream_descriptor socket;
  redisAsyncContext* ctx;  // null once hiredis let go of it
  // want_read and want_write hold what hiredis last asked for; the armed and posted flags tell
  // what is already outstanding. Kept apart, they allow at most one wait per direction however
  // often hiredis asks.
  bool want_read = false, want_write = false;
  bool read_armed = false, write_armed = false, write_posted = false;

  static Watcher* of(void* data) { return static_cast<Watcher*>(data); }

  void arm_read() {
    if (!ctx || !want_read || read_armed) return;
    read_armed = true;
    // The handler holds a shared_ptr, so the watcher outlives a cleanup that comes while the wait
    // is pending.
    socket.async_wait(asio::posix::stream_descriptor::wait_read,
                      [self = shared_from_this()](const boost::system::error_code& ec) {
                        self->read_armed = false;
                        if (ec) return;
                        // One read takes at most 16 KiB: drain what has arrived, since the edge
                        // that announced it will not come again.
                        while (self->ctx && self->want_read) {
                          redisAsyncHandleRead(self->ctx);
                          int pending = 0;
                          // The read may have ended the context. cleanup() has then released the
                          // socket, so ctx is tested before the descriptor is used.
                          if (!self->ctx || ioctl(self->socket.native_handle(), FIONREAD, &pending) != 0 || pending <= 0)
                            break;
                        }
                        self->arm_read();
                      });
  }

  void arm_write() {
    if (!ctx || !want_write || write_armed) return;
    write_armed = true;
    socket.async_wait(asio::posix::stream_descriptor::wait_write,
                      [self = shared_from_this()](const boost::system::error_code& ec) {
                        self->write_armed = false;
                        if (ec || !self->ctx || !self->want_write) return;
                        redisAsyncHandleWrite(self->ctx);
                        // Waits again only while hiredis still has output; it clears want_write
                        // through del_write once its buffer is empty.
                        self->arm_write();
                      });
  }

  // Once connected the socket is normally writable: try at once (on the loop, not inside
  // hiredis), and wait for writability only when the kernel's buffer is full.
  void write_soon() {
    if (!ctx || write_posted) return;
    // During connecting, the first writable event is how hiredis learns the outcome, so it has to
    // be waited for.
    if (!(ctx->c.flags & REDIS_CONNECTED)) return arm_write();
    // Commands queued before the posted handler runs share its write attempt.
    write_posted = true;
    asio::post(socket.get_executor(), [self = shared_from_this()] {
      self->write_posted = false;
      if (!self->ctx || !self->want_write) return;
      redisAsyncHandleWrite(self->ctx);
      self->arm_write();
    });
  }

  static void add_read(void* d) {
    auto* w = of(d);
    w->want_read = true;
    w->arm_read();
  }
  static void del_read(void* d) { of(d)->want_read = false; }
  static void add_write(void* d) {
    auto* w = of(d);
    w->want_write = true;
    w->write_soon();
  }
  static void del_write(void* d) { of(d)->want_write = false; }
  static void cleanup(void* d) {
    auto* w = of(d);
    // Cleared first, so that handlers still queued find no context and do nothing.
    w->ctx = nullptr;
    boost::system::error_code ignored;
    w->socket.cancel(ignored);
    // Gives the descriptor up without closing it, since hiredis closes it afterwards.
    w->socket.release();
    auto* client = static_cast<RedisClient*>(w->owner);
    // Must stay last: on_gone() drops the client's reference, which may destroy this watcher.
    if (client) client->on_gone();
  }

  void* owner = nullptr;
};

// One command in flight, shared by the waiting coroutine and hiredis's callback because either may
// finish first. Whichever does sets `done`; `lost` marks a callback that came without a reply.
struct RedisClient::Op {
  explicit Op(asio::any_io_executor ex) : timer(std::move(ex)) {}
  asio::steady_timer timer;
  bool done = false;
  bool lost = false;
  RedisValue value;
};

RedisClient::RedisClient(asio::any_io_executor executor, RedisEndpoint endpoint, RedisSettings settings,
                         std::string name)
    : executor_(std::move(executor)),
      endpoint_(std::move(endpoint)),
      settings_(settings),
      name_(std::move(name)),
      reconnect_timer_(executor_),
      backoff_(settings.reconnect_min) {}

RedisClient::~RedisClient() { stop(); }

void RedisClient::stop() {
  // Set before the context is freed, since that leads to on_gone(), which would otherwise plan a
  // reconnect.
  closing_ = true;
  reconnect_timer_.cancel();
  if (ctx_) redisAsyncFree(ctx_);  // pending commands fail; their coroutines see `lost`
}

// Only stores the subscription, so it has to be called before start() to cover the first
// connection. after_connect() sends it again on every reconnect, and on_subscribed then runs again
// as well.
void RedisClient::subscribe_pattern(std::string pattern, MessageHandler on_message,
                                    std::function<void()> on_subscribed) {
  pattern_ = std::move(pattern);
  on_message_ = std::move(on_message);
  on_subscribed_ = std::move(on_subscribed);
}

void RedisClient::start() { connect(); }

void RedisClient::connect() {
  redisAsyncContext* c = redisAsyncConnect(endpoint_.host.c_str(), endpoint_.port);
  if (!c || c->err) {
    last_error_ = c ? c->errstr : "out of memory";
    if (c) redisAsyncFree(c);
    // The hooks are not installed yet, so on_gone() will not run for this context and the retry is
    // planned here.
    schedule_reconnect();
    return;
  }
  ctx_ = c;
  c->data = this;
  watcher_ = std::make_shared<Watcher>(executor_, c);
  watcher_->owner = this;
  // A raw pointer, kept valid by watcher_ until cleanup. The hooks must be in place before the
  // connect callback is set, because hiredis asks for a write event at that moment.
  c->ev.data = watcher_.get();
  c->ev.addRead = &Watcher::add_read;
  c->ev.delRead = &Watcher::del_read;
  c->ev.addWrite = &Watcher::add_write;
  c->ev.delWrite = &Watcher::del_write;
  c->ev.cleanup = &Watcher::cleanup;
  state_ = State::connecting;
  // Commands given while connecting wait in hiredis's buffer (with their time limit) and go out
  // once the connection is made: a relay that just started does not refuse its first requests.
  redisAsyncSetConnectCallback(c, &RedisClient::on_connect);
  after_connect();
}

// Queued right behind the connection: credentials, database, and for a subscriber its pattern.
void RedisClient::after_connect() {
  if (!endpoint_.password.empty()) {
    // hiredis formats the command into its own buffer before returning, so these pointers need to
    // live only for the call. The lengths let a password contain spaces or zero bytes.
    std::vector<const char*> argv{"AUTH"};
    std::vector<std::size_t> lens{4};
    if (!endpoint_.user.empty()) {
      argv.push_back(endpoint_.user.c_str());
      lens.push_back(endpoint_.user.size());
    }
    argv.push_back(endpoint_.password.c_str());
    lens.push_back(endpoint_.password.size());
    redisAsyncCommandArgv(ctx_, &RedisClient::on_setup_reply, const_cast<char*>("AUTH"),
                          static_cast<int>(argv.size()), argv.data(), lens.data());
  }
  // A new connection starts in database 0, so that one needs no SELECT.
  if (endpoint_.db) {
    const std::string db = std::to_string(endpoint_.db);
    const char* argv[] = {"SELECT", db.c_str()};
    const std::size_t lens[] = {6, db.size()};
    redisAsyncCommandArgv(ctx_, &RedisClient::on_setup_reply, const_cast<char*>("SELECT"), 2, argv, lens);
  }
  if (!pattern_.empty()) {
    const char* argv[] = {"PSUBSCRIBE", pattern_.c_str()};
    const std::size_t lens[] = {10, pattern_.size()};
    // This callback stays registered and receives the confirmation as well as every later message.
    redisAsyncCommandArgv(ctx_, &RedisClient::on_pattern_message, nullptr, 2, argv, lens);
  }
}

void RedisClient::on_connect(const redisAsyncContext* ctx, int status) {
  auto* self = static_cast<RedisClient*>(ctx->data);
  if (status != REDIS_OK) {
    self->last_error_ = ctx->errstr;
    return;  // hiredis frees the context; cleanup follows
  }
  self->state_ = State::up;
  // The next loss starts again from the shortest delay.
  self->backoff_ = self->settings_.reconnect_min;
  log_event("redis_connected", {{"connection", self->name_}, {"redis", self->endpoint_.redacted()}});
}

void RedisClient::on_setup_reply(redisAsyncContext* ctx, void* reply, void* privdata) {
  auto* r = static_cast<redisReply*>(reply);
  // A null reply means the context is already being freed, which leaves nothing to drop.
  if (!r || r->type != REDIS_REPLY_ERROR) return;
  auto* self = static_cast<RedisClient*>(ctx->data);
  // The reply text never echoes the password.
  self->drop(std::string(static_cast<const char*>(privdata)) + " refused: " + std::string(r->str, r->len));
}

void RedisClient::on_pattern_message(redisAsyncContext* ctx, void* reply, void*) {
  auto* r = static_cast<redisReply*>(reply);
  // A confirmation has three elements (kind, pattern, count) and a message four (kind, pattern,
  // channel, payload), hence the second length check below.
  if (!r || r->type != REDIS_REPLY_ARRAY || r->elements < 3) return;
  auto* self = static_cast<RedisClient*>(ctx->data);
  const std::string_view kind(r->element[0]->str, r->element[0]->len);
  if (kind == "psubscribe") {
    if (self->on_subscribed_) self->on_subscribed_();
  } else if (kind == "pmessage" && r->elements >= 4) {
    // Both views point into the reply, which hiredis frees after this callback, so the handler
    // must copy what it wants to keep.
    if (self->on_message_)
      self->on_message_(std::string_view(r->element[2]->str, r->element[2]->len),
                        std::string_view(r->element[3]->str, r->element[3]->len));
  }
}

void RedisClient::on_reply(redisAsyncContext*, void* reply, void* privdata) {
  // Takes back the heap-held shared_ptr that command() released, so it is freed on every path,
  // including the early return after a timeout.
  std::unique_ptr<std::shared_ptr<Op>> holder(static_cast<std::shared_ptr<Op>*>(privdata));
  Op& op = **holder;
  if (op.done) return;
  op.done = true;
  if (reply) op.value = convert(static_cast<redisReply*>(reply));
  else op.lost = true;
  // The coroutine resumes later through the executor, not inside this call. After a lost
  // connection on_gone() has by then stored the reason that command() reports.
  op.timer.cancel();
}

asio::awaitable<RedisValue> RedisClient::command(std::vector<std::string> args) {
  if (state_ == State::down || !ctx_) throw RedisError("redis unavailable: " + last_error_);
  auto op = std::make_shared<Op>(executor_);
  std::vector<const char*> argv;
  std::vector<std::size_t> lens;
  argv.reserve(args.size());
  lens.reserve(args.size());
  for (const auto& a : args) {
    argv.push_back(a.data());
    lens.push_back(a.size());
  }
  // hiredis carries a single raw pointer, so the shared_ptr itself goes on the heap. If queuing
  // fails, the unique_ptr still owns it and frees it.
  auto holder = std::make_unique<std::shared_ptr<Op>>(op);
  if (redisAsyncCommandArgv(ctx_, &RedisClient::on_reply, holder.get(), static_cast<int>(argv.size()), argv.data(),
                            lens.data()) != REDIS_OK)
    throw RedisError("redis unavailable: the command could not be queued");
  holder.release();  // on_reply owns it now; hiredis calls it exactly once, with null when freed
  op->timer.expires_after(settings_.command_timeout);
  boost::system::error_code ec;
  co_await op->timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
  // `done` decides, not `ec`: a reply that arrives after the timer expired but before this
  // coroutine resumed still counts.
  if (!op->done) {
    // Set before drop(), which makes hiredis call on_reply() for this command too; that call then
    // only frees its holder.
    op->done = true;
    // Redis runs one command at a time: one that does not answer means none will. Start afresh
    // rather than let every later command wait out its own limit on a dead connection.
    drop("no answer within " + std::to_string(settings_.command_timeout.count()) + " ms");
    throw RedisError("redis did not answer in time");
  }
  if (op->lost) throw RedisError("redis connection lost: " + last_error_);
  co_return std::move(op->value);
}

void RedisClient::drop(const std::string& why) {
  last_error_ = why;
  if (ctx_) redisAsyncFree(ctx_);  // deferred by hiredis when inside one of its callbacks
}

// The context is gone (lost connection, failed connect, or dropped): pending commands have failed.
void RedisClient::on_gone() {
  // When hiredis recorded no error, as after a drop() for a timeout, the reason stored earlier
  // stays.
  if (ctx_ && ctx_->err) last_error_ = ctx_->errstr;
  ctx_ = nullptr;
  // Handlers still pending may keep the watcher alive, so it must no longer point at this client.
  watcher_->owner = nullptr;
  watcher_.reset();
  // Read before the state changes, so that only the loss of an established connection is logged
  // and not each failed attempt.
  const bool was_up = state_ == State::up;
  state_ = State::down;
  if (closing_) return;
  if (was_up) log_event("redis_lost", {{"connection", name_}, {"redis", endpoint_.redacted()}, {"why", last_error_}});
  schedule_reconnect();
}

void RedisClient::schedule_reconnect() {
  if (closing_) return;
  state_ = State::down;
  reconnect_timer_.expires_after(backoff_);
  // Doubled for the next attempt, after the current value was used: starting at 100 ms with a
  // limit of 1000, the delays are 100, 200, 400, 800 and then 1000.
  backoff_ = std::min(backoff_ * 2, settings_.reconnect_max);
  reconnect_timer_.async_wait([this](const boost::system::error_code& ec) {
    if (!ec && !closing_) connect();
  });
}

}  // namespace nidora::relay
