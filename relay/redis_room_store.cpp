/*
 * Every store action becomes one Lua script: the shared prelude plus a short body, run atomically
 * by Redis on a room's keys. The prelude drops silent members before a body runs, so the bodies
 * see a pruned peer map. Control goes from a public method through run, which lays out the common
 * arguments, and the reply is turned into plain structs by status_of, action_of or to_u64. A
 * stored message gets the room's next cursor and its receivers are published on the room's wake
 * channel; on_wake_message then wakes polls parked in this process, which read the message with
 * fetch. A wake carries no message content. The constructor sets up the subscription, so start has
 * to come after it.
 */
#include "redis_room_store.hpp"

#include <charconv>
#include <random>

namespace nidora::relay {

namespace asio = boost::asio;

namespace {

// Shared by every script. Times come from Redis's clock, so all relay processes agree on them.
// Keys of room R: <prefix>room:R:peers (peer -> "role|seen|admitted_at|order|address"),
// :left (peer -> when it hung up), :hist (list of "cursor|at|from|to|encoded"), :meta (seq:
// the room's cursor head, bytes: its history's size). <prefix>rooms orders rooms by their last
// activity; <prefix>bytes is the size of all histories together. A room's :meta also names the
// address that created it (owner), and <prefix>owned:A is the set of rooms address A created; it
// expires two peer timeouts after the last activity in any of them. Numbers above 10^14 lose digits
// in Lua's default number format: they are always written with fmt.
constexpr const char* kPrelude = R"lua(
local P, R = ARGV[1], ARGV[2]
local PEER_TIMEOUT, LEFT_MEMORY, HISTORY_AGE = tonumber(ARGV[3]), tonumber(ARGV[4]), tonumber(ARGV[5])
local HISTORY_MAX, HISTORY_BYTES, TOTAL_BYTES = tonumber(ARGV[6]), tonumber(ARGV[7]), tonumber(ARGV[8])
local MAX_ROOMS, MAX_PEERS, MAX_ROOMS_PER_ADDRESS = tonumber(ARGV[9]), tonumber(ARGV[10]), tonumber(ARGV[11])
local K_PEERS, K_LEFT = P .. 'room:' .. R .. ':peers', P .. 'room:' .. R .. ':left'
local K_HIST, K_META = P .. 'room:' .. R .. ':hist', P .. 'room:' .. R .. ':meta'
local K_ROOMS, K_BYTES, K_ORDER = P .. 'rooms', P .. 'bytes', P .. 'admissions'
local clock = redis.call('TIME')
local NOW = tonumber(clock[1]) * 1000 + math.floor(tonumber(clock[2]) / 1000)

local function fmt(n) return string.format('%d', n) end
local function parse(v)
  local role, seen, adm, ord, addr = string.match(v, '^(%a)|(%d+)|(%d+)|(%d+)|(.*)$')
  return {role = role, seen = tonumber(seen), adm = tonumber(adm), ord = tonumber(ord), addr = addr}
end
local function pack(p) return p.role .. '|' .. fmt(p.seen) .. '|' .. fmt(p.adm) .. '|' .. fmt(p.ord) .. '|' .. p.addr end
local function alive(p) return NOW - p.seen <= PEER_TIMEOUT end
local function room_exists() return redis.call('ZSCORE', K_ROOMS, R) ~= false end
local function head() return tonumber(redis.call('HGET', K_META, 'seq') or '0') end

-- Members silent for a peer timeout are gone, as an in-process sweep would have removed them:
-- nothing is kept for them, and their next request takes them back as new.
local function prune()
  local all = redis.call('HGETALL', K_PEERS)
  for i = 1, #all, 2 do
    if not alive(parse(all[i + 1])) then redis.call('HDEL', K_PEERS, all[i]) end
  end
end
prune()

local function status(peer)
  local s = {present = false, role = 'p', left = false, station = false, others = false}
  local v = redis.call('HGET', K_PEERS, peer)
  if v then s.present = true; s.role = parse(v).role end
  local left = redis.call('HGET', K_LEFT, peer)
  if left then s.left = (not s.present) and NOW - tonumber(left) < LEFT_MEMORY end
  local all = redis.call('HGETALL', K_PEERS)
  for i = 1, #all, 2 do
    if all[i] ~= peer then
      local p = parse(all[i + 1])
      if alive(p) then
        s.others = true
        if p.role == 'b' then s.station = true; break end
      end
    end
  end
  return s
end
local function status_reply(s)
  return {s.present and 1 or 0, s.role, s.left and 1 or 0, s.station and 1 or 0, s.others and 1 or 0}
end

local function drop_front()
  local e = redis.call('LPOP', K_HIST)
  if not e then return end
  local size = #e - #string.match(e, '^%d+|%d+|[^|]*|[^|]*|')
  redis.call('HINCRBY', K_META, 'bytes', -size)
  redis.call('DECRBY', K_BYTES, size)
end
local function trim()
  while true do
    local n = redis.call('LLEN', K_HIST)
    if n == 0 then return end
    local bytes = tonumber(redis.call('HGET', K_META, 'bytes') or '0')
    local at = tonumber(string.match(redis.call('LINDEX', K_HIST, 0), '^%d+|(%d+)|'))
    if n > HISTORY_MAX or bytes > HISTORY_BYTES or NOW - at > HISTORY_AGE then drop_front() else return end
  end
end

local function owned_key(address) return P .. 'owned:' .. address end
local function touch_room()
  redis.call('ZADD', K_ROOMS, NOW, R)
  local owner = redis.call('HGET', K_META, 'owner')
  if owner then redis.call('PEXPIRE', owned_key(owner), 2 * PEER_TIMEOUT) end
end
-- The rooms an address created that the store still holds; entries of rooms gone since are
-- dropped (a room of the same name may have been made again, by someone else).
local function rooms_created_by(address)
  local key = owned_key(address)
  for _, room in ipairs(redis.call('SMEMBERS', key)) do
    if redis.call('HGET', P .. 'room:' .. room .. ':meta', 'owner') ~= address then redis.call('SREM', key, room) end
  end
  return redis.call('SCARD', key)
end

-- Returns an error code or nil, and whether the peer was a member already.
local function admit(role, peer, address)
  if not room_exists() then
    if redis.call('ZCARD', K_ROOMS) >= MAX_ROOMS then return 'relay_full', false end
    if MAX_ROOMS_PER_ADDRESS > 0 and rooms_created_by(address) >= MAX_ROOMS_PER_ADDRESS then
      return 'too_many_rooms', false
    end
    -- A room made again starts its cursors above those of its earlier lives (clients may still
    -- hold one): milliseconds since 1970 times 1000 stay exact in a double until the year 2255.
    redis.call('HSET', K_META, 'seq', fmt(NOW * 1000), 'bytes', '0', 'owner', address)
    redis.call('SADD', owned_key(address), R)
  end
  touch_room()
  local v = redis.call('HGET', K_PEERS, peer)
  if v then
    local p = parse(v)
    if p.role ~= role then return 'role_mismatch', true end
    p.seen = NOW
    redis.call('HSET', K_PEERS, peer, pack(p))
    return nil, true
  end
  if redis.call('HLEN', K_PEERS) >= MAX_PEERS then return 'room_full', false end
  redis.call('HDEL', K_LEFT, peer)
  local order = redis.call('INCR', K_ORDER)
  redis.call('HSET', K_PEERS, peer, pack({role = role, seen = NOW, adm = head(), ord = order, addr = ''}))
  return nil, false
end

local function note_address(peer, address)
  local v = redis.call('HGET', K_PEERS, peer)
  if v then
    local p = parse(v)
    p.addr = address
    redis.call('HSET', K_PEERS, peer, pack(p))
  end
end

-- Returns the message's cursor, or 0 when the relay-wide budget is spent. A message nobody
-- present could receive is not kept.
local function post(from, to, encoded)
  local kept_for_nobody = math.max(head(), 1)
  if not room_exists() then return kept_for_nobody end
  local targets = {}
  if to ~= '' then
    if to ~= from and redis.call('HEXISTS', K_PEERS, to) == 1 then targets[1] = to end
  else
    for _, id in ipairs(redis.call('HKEYS', K_PEERS)) do
      if id ~= from then targets[#targets + 1] = id end
    end
  end
  if #targets == 0 then return kept_for_nobody end
  -- Over the relay-wide budget this room gives up its own oldest messages first.
  local total = tonumber(redis.call('GET', K_BYTES) or '0')
  while total + #encoded > TOTAL_BYTES and redis.call('LLEN', K_HIST) > 0 do
    drop_front()
    total = tonumber(redis.call('GET', K_BYTES) or '0')
  end
  if total + #encoded > TOTAL_BYTES then return 0 end
  local cursor = redis.call('HINCRBY', K_META, 'seq', 1)
  redis.call('RPUSH', K_HIST, fmt(cursor) .. '|' .. fmt(NOW) .. '|' .. from .. '|' .. to .. '|' .. encoded)
  redis.call('HINCRBY', K_META, 'bytes', #encoded)
  redis.call('INCRBY', K_BYTES, #encoded)
  trim()
  redis.call('PUBLISH', P .. 'wake:' .. R, table.concat(targets, ' '))
  return cursor
end

-- Peer ids and rooms are checked by the router (letters, digits, '-', '_'): nothing to escape.
local function ready(role, id)
  local name, key = 'parent', 'parentPeerId'
  if role == 'b' then name, key = 'baby', 'babyPeerId' end
  return '{"type":"ready","roomId":"' .. R .. '","fromRole":"' .. name .. '","fromPeerId":"' .. id ..
         '","payload":{"' .. key .. '":"' .. id .. '"}}'
end

local function action_reply(s, err, was, cursor)
  local r = status_reply(s)
  r[6] = err or ''
  r[7] = was and 1 or 0
  r[8] = fmt(cursor or 0)
  return r
end
)lua";

// The reply has five slots: present, role, left, station, others. The left flag can be set only
// for a peer that is not a member and hung up less than LEFT_MEMORY ago. Neither the peer's
// last-seen time nor the room's activity is refreshed.
constexpr const char* kStatus = R"lua(
return status_reply(status(ARGV[12]))
)lua";

// The status is read before admission, so a newcomer's reply says present = 0 even though it is
// now a member. The joiner gets a ready message from each other member in order of admission, then
// its own ready goes to the others. With the head at 40 and two others, admission is noted at 40,
// their readies take 41 and 42, and the joiner's own takes 43, which is returned. A fetch from 40
// gives the joiner 41 and 42, since its own messages are skipped.
constexpr const char* kJoin = R"lua(
local role, peer, address = ARGV[12], ARGV[13], ARGV[14]
local s = status(peer)
if s.present and s.role ~= role then return action_reply(s, 'role_mismatch', true) end
local err, was = admit(role, peer, address)
if err then return action_reply(s, err, was) end
note_address(peer, address)
local others = {}
local all = redis.call('HGETALL', K_PEERS)
for i = 1, #all, 2 do
  if all[i] ~= peer then
    local p = parse(all[i + 1])
    if alive(p) then p.id = all[i]; others[#others + 1] = p end
  end
end
table.sort(others, function(a, b) return a.ord < b.ord end)
for _, o in ipairs(others) do post(o.id, peer, ready(o.role, o.id)) end
return action_reply(s, nil, was, post(peer, '', ready(role, peer)))
)lua";

// Sending admits the peer if needed, so a first send can create the room. The role check comes
// before admit because admit touches the room's activity even when it refuses a role. The encoded
// text is the last field of a history entry and may hold '|', but the sender and receiver ids
// before it must not.
constexpr const char* kSend = R"lua(
local role, peer, address, to, encoded = ARGV[12], ARGV[13], ARGV[14], ARGV[15], ARGV[16]
local s = status(peer)
if s.present and s.role ~= role then return action_reply(s, 'role_mismatch', true) end
local err, was = admit(role, peer, address)
if err then return action_reply(s, err, was) end
note_address(peer, address)
return action_reply(s, nil, was, post(peer, to, encoded))
)lua";

// A peer that hung up recently is not taken back by its poll: the reply has the left flag, no
// error and cursor 0, and nothing is admitted. For a present member admit is skipped, so its
// last-seen time stays as it was until kFetch renews it. note_address has to follow admit, which
// stores new members with an empty address.
constexpr const char* kEnterPoll = R"lua(
local role, peer, address = ARGV[12], ARGV[13], ARGV[14]
local s = status(peer)
if s.present and s.role ~= role then return action_reply(s, 'role_mismatch', true) end
if s.left then return action_reply(s, nil, false) end
local was = s.present
if not s.present then
  local err
  err, was = admit(role, peer, address)
  if err then return action_reply(s, err, was) end
end
note_address(peer, address)
return action_reply(s, nil, was)
)lua";

// The sender need not be a member and nothing is admitted. A result of 0 means only that the total
// budget is spent; without a receiver the result is the head, or 1 if that is 0. With a budget of
// 100 bytes, 95 used and a new message of 12, dropping this room's oldest entry of 10 leaves 85 +
// 12 = 97, so the message is kept. A refused post uses up no cursor.
constexpr const char* kPost = R"lua(
return fmt(post(ARGV[12], ARGV[13], ARGV[14]))
)lua";

// Compares with the address noted at each member's latest join, send or poll entry, as an exact
// string. The answer is 1 at the first match, and it does not refresh the member.
constexpr const char* kMemberAt = R"lua(
local all = redis.call('HGETALL', K_PEERS)
for i = 1, #all, 2 do
  local p = parse(all[i + 1])
  if p.addr == ARGV[12] and alive(p) then return 1 end
end
return 0
)lua";

// The result tells whether the peer was still a member; one that was silent too long has already
// been pruned and counts as a stranger. The wake names the removed peer itself, so that its parked
// poll looks again and finds it is no longer present. Messages it posted stay in the history for
// the others.
constexpr const char* kRemove = R"lua(
local peer = ARGV[12]
if not room_exists() then return 0 end
local was = redis.call('HDEL', K_PEERS, peer) == 1
-- Hang-ups of strangers are remembered only while there is room, so they cannot grow the map.
if was or redis.call('HLEN', K_LEFT) < MAX_PEERS then redis.call('HSET', K_LEFT, peer, fmt(NOW)) end
redis.call('PUBLISH', P .. 'wake:' .. R, peer)
if was then return 1 end
return 0
)lua";

// The reply is the new cursor, a presence flag, then the message bodies. A missing room gives back
// the caller's own cursor, and a non-member gets the head, both with flag 0. Reading starts after
// the larger of the cursor and the admission point: with admission at 40 and the head at 45, a
// cursor of 42 yields 43 to 45, while 50 lies above the head and yields 41 to 45. Trimming first
// keeps expired messages out of the reply. This is also what keeps a polling member and its room
// alive.
constexpr const char* kFetch = R"lua(
local peer, since = ARGV[12], tonumber(ARGV[13])
if not room_exists() then return {ARGV[13], 0} end
local h = head()
local v = redis.call('HGET', K_PEERS, peer)
if not v then return {fmt(h), 0} end
local p = parse(v)
p.seen = NOW
redis.call('HSET', K_PEERS, peer, pack(p))
touch_room()
trim()
-- A cursor above the head was not made for this room's present life: start from the admission.
local from = since
if since > h then from = 0 end
if p.adm > from then from = p.adm end
local out = {fmt(h), 1}
for _, e in ipairs(redis.call('LRANGE', K_HIST, 0, -1)) do
  local c, f, t, body = string.match(e, '^(%d+)|%d+|([^|]*)|([^|]*)|(.*)$')
  if tonumber(c) > from and f ~= peer and (t == '' or t == peer) then out[#out + 1] = body end
end
return out
)lua";

// Rooms where nobody made a request for a peer timeout have no live member left.
constexpr const char* kSweep = R"lua(
local stale = redis.call('ZRANGEBYSCORE', K_ROOMS, '-inf', NOW - PEER_TIMEOUT, 'LIMIT', 0, 500)
for _, room in ipairs(stale) do
  local base = P .. 'room:' .. room
  local owner = redis.call('HGET', base .. ':meta', 'owner')
  if owner then redis.call('SREM', P .. 'owned:' .. owner, room) end
  redis.call('DECRBY', K_BYTES, tonumber(redis.call('HGET', base .. ':meta', 'bytes') or '0'))
  redis.call('DEL', base .. ':peers', base .. ':left', base .. ':hist', base .. ':meta')
  redis.call('ZREM', K_ROOMS, room)
end
return #stale
)lua";

// Counts the rooms in the activity set, which includes rooms with no live members until a sweep
// removes them.
constexpr const char* kStats = R"lua(
return redis.call('ZCARD', K_ROOMS)
)lua";

// The map is keyed by the pointer, not the text, so pass only the constants above, which live as
// long as the program. References stay valid when the map grows, because unordered_map does not
// move its elements; run relies on this while it is suspended. Insertion takes no lock, so calls
// must not overlap.
const RedisScript& script(const char* body) {
  // One per body text, made on first use.
  static std::unordered_map<const char*, RedisScript> made;
  auto it = made.find(body);
  // The prelude must come first: the bodies use its local functions and constants, and its prune
  // call has to run before they read the members.
  if (it == made.end()) it = made.emplace(body, RedisScript(std::string(kPrelude) + body)).first;
  return it->second;
}

// The scripts store this as the single letter at the front of a member's record and test for 'b',
// so both sides must keep the same codes.
const char* role_code(Role role) { return role == Role::baby ? "b" : "p"; }

// Flags and counts arrive as integers, while cursors arrive as decimal strings because the scripts
// write them with fmt to keep all digits. Both forms are accepted here.
std::uint64_t to_u64(const RedisValue& v) {
  if (v.type == RedisValue::Type::integer) return static_cast<std::uint64_t>(v.integer);
  if (v.type == RedisValue::Type::string) {
    std::uint64_t n = 0;
    const auto [end, ec] = std::from_chars(v.str.data(), v.str.data() + v.str.size(), n);
    // The whole string has to be digits: "12x" stops early and an empty string fails to parse, so
    // both end in the throw below rather than in a wrong cursor.
    if (ec == std::errc() && end == v.str.data() + v.str.size()) return n;
  }
  throw StoreUnavailable("redis: unexpected reply");
}

// Checks the shape before indexing, so a short or non-array reply becomes StoreUnavailable. The
// result refers into `v`, which must outlive it.
const RedisValue& element(const RedisValue& v, std::size_t i) {
  if (v.type != RedisValue::Type::array || v.elements.size() <= i) throw StoreUnavailable("redis: unexpected reply");
  return v.elements[i];
}

// Slots 0 to 4 follow the order of status_reply in the prelude. Action replies begin with the same
// five, so this reads them too.
RoomStatus status_of(const RedisValue& v) {
  RoomStatus s;
  s.peer_present = to_u64(element(v, 0)) != 0;
  // The script answers 'p' for a peer it does not know, so the role means something only when
  // peer_present is set.
  s.peer_role = element(v, 1).str == "b" ? Role::baby : Role::parent;
  s.peer_left = to_u64(element(v, 2)) != 0;
  s.station_present = to_u64(element(v, 3)) != 0;
  s.others_present = to_u64(element(v, 4)) != 0;
  return s;
}

// The codes are the strings returned by admit and the role checks in the scripts. A new code has
// to be added here as well, or the action throws although the script has already run.
AdmitError admit_error_of(const std::string& code) {
  if (code.empty()) return AdmitError::none;
  if (code == "room_full") return AdmitError::room_full;
  if (code == "relay_full") return AdmitError::relay_full;
  if (code == "role_mismatch") return AdmitError::role_mismatch;
  if (code == "too_many_rooms") return AdmitError::too_many_rooms;
  throw StoreUnavailable("redis: unknown admission error " + code);
}

// Lua counts from 1 and this side from 0: r[6], the error, is element 5, r[7] is element 6 and
// r[8], the cursor, is element 7. The status describes the peer before the action, and was_present
// tells whether admission found it already a member.
ActionResult action_of(const RedisValue& v) {
  ActionResult r;
  r.status = status_of(v);
  r.admission.error = admit_error_of(element(v, 5).str);
  r.admission.was_present = to_u64(element(v, 6)) != 0;
  r.cursor = to_u64(element(v, 7));
  return r;
}

}  // namespace

// Two connections are needed because a subscriber connection runs no other commands. The handlers
// below capture `this`, so the store must stay at one address while they can be called.
RedisRoomStore::RedisRoomStore(asio::any_io_executor executor, const RedisEndpoint& endpoint, RedisSettings settings,
                               MemoryStoreLimits limits, std::string prefix)
    : limits_(limits),
      prefix_(std::move(prefix)),
      commands_(executor, endpoint, settings, "commands"),
      wakes_(executor, endpoint, settings, "wakes") {
  // The id holds only digits and '-', never a space, since a claim message is split at its first
  // space.
  std::random_device random;
  process_id_ = std::to_string(random()) + '-' + std::to_string(random());
  const std::string channels = prefix_ + "wake:";
  // Has to happen before start(), so that the first connection already subscribes. The pattern
  // covers the wake channels of all rooms under this prefix.
  wakes_.subscribe_pattern(
      channels + '*', [this](std::string_view channel, std::string_view message) { on_wake_message(channel, message); },
      // Posts made while the subscription was down woke nobody here: every parked poll looks again.
      [this] { parked_.wake_all(); });
}

void RedisRoomStore::start() {
  commands_.start();
  wakes_.start();
}

void RedisRoomStore::stop() {
  commands_.stop();
  wakes_.stop();
}

// Handles both kinds of message on a room's channel. With prefix "nidora:", the channel
// "nidora:wake:r1" gives room "r1"; "a b" then wakes the parked polls of a and b, and "!a 12-34"
// releases a's poll here unless 12-34 is this process. Peer ids contain neither '!' nor spaces, so
// the two forms cannot be confused.
void RedisRoomStore::on_wake_message(std::string_view channel, std::string_view message) {
  const std::string channels = prefix_ + "wake:";
  if (channel.substr(0, channels.size()) != channels) return;
  const std::string room(channel.substr(channels.size()));
  // "!<peer> <process>": that process holds the peer's newest poll now.
  if (!message.empty() && message.front() == '!') {
    message.remove_prefix(1);
    const auto space = message.find(' ');
    // Redis also delivers a claim to the process that published it. Without this check a process
    // would release the very poll it had just claimed. A claim without a process id is ignored.
    if (space == std::string_view::npos || message.substr(space + 1) == process_id_) return;
    claims_.wake(room, std::string(message.substr(0, space)));
    return;
  }
  while (!message.empty()) {
    const auto space = message.find(' ');
    // For the last name no space is found, and substr with npos takes the rest: "a b" wakes a,
    // shrinks to "b", wakes b and stops. A peer with no poll in this process may be named too, as
    // the message goes to all processes.
    parked_.wake(room, std::string(message.substr(0, space)));
    if (space == std::string_view::npos) break;
    message.remove_prefix(space + 1);
  }
}

// `s` and `room` are references held across the suspension. Callers keep them valid by awaiting
// this at once, with the room in their own coroutine frame and the script in the static map.
asio::awaitable<RedisValue> RedisRoomStore::run(const RedisScript& s, const std::string& room,
                                                std::vector<std::string> args) {
  // The order must match ARGV[1] to ARGV[11] in the prelude. Adding a common argument shifts the
  // others, which start at ARGV[12], in every script body. The scripts compare the three durations
  // with a clock in milliseconds.
  std::vector<std::string> argv{prefix_,
                                room,
                                std::to_string(limits_.peer_timeout.count()),
                                std::to_string(limits_.left_memory.count()),
                                std::to_string(limits_.history_age.count()),
                                std::to_string(limits_.history_max),
                                std::to_string(limits_.history_bytes),
                                std::to_string(limits_.total_history_bytes),
                                std::to_string(limits_.max_rooms),
                                std::to_string(limits_.max_peers_per_room),
                                std::to_string(limits_.max_rooms_per_address)};
  for (auto& a : args) argv.push_back(std::move(a));
  std::vector<std::string> no_keys;  // every key is made from the prefix and the room
  co_return co_await run_script(commands_, s, std::move(no_keys), std::move(argv));
}

asio::awaitable<RoomStatus> RedisRoomStore::status(std::string room, std::string peer) {
  std::vector<std::string> args{std::move(peer)};
  const RedisValue v = co_await run(script(kStatus), room, std::move(args));
  co_return status_of(v);
}

// A refused admission is returned in the result's admission.error and does not throw; exceptions
// are left for Redis failures and malformed replies.
asio::awaitable<ActionResult> RedisRoomStore::join(std::string room, Role role, std::string peer,
                                                   std::string address) {
  std::vector<std::string> args{role_code(role), std::move(peer), std::move(address)};
  const RedisValue v = co_await run(script(kJoin), room, std::move(args));
  co_return action_of(v);
}

// An empty `to` addresses all other members. A cursor of 0 without an admission error means the
// message was refused for lack of total space.
asio::awaitable<ActionResult> RedisRoomStore::send(std::string room, Role role, std::string peer, std::string address,
                                                   std::string to, std::string encoded) {
  std::vector<std::string> args{role_code(role), std::move(peer), std::move(address), std::move(to),
                                std::move(encoded)};
  const RedisValue v = co_await run(script(kSend), room, std::move(args));
  co_return action_of(v);
}

// Only settles membership and reports the status; messages are read separately with fetch. The
// cursor in the result is always 0, because the script passes none.
asio::awaitable<ActionResult> RedisRoomStore::enter_poll(std::string room, Role role, std::string peer,
                                                         std::string address) {
  std::vector<std::string> args{role_code(role), std::move(peer), std::move(address)};
  const RedisValue v = co_await run(script(kEnterPoll), room, std::move(args));
  co_return action_of(v);
}

asio::awaitable<std::uint64_t> RedisRoomStore::post(std::string room, std::string from, std::string to,
                                                    std::string encoded) {
  std::vector<std::string> args{std::move(from), std::move(to), std::move(encoded)};
  const RedisValue v = co_await run(script(kPost), room, std::move(args));
  co_return to_u64(v);
}

asio::awaitable<bool> RedisRoomStore::member_at(std::string room, std::string address) {
  std::vector<std::string> args{std::move(address)};
  const RedisValue v = co_await run(script(kMemberAt), room, std::move(args));
  co_return to_u64(v) != 0;
}

asio::awaitable<bool> RedisRoomStore::remove(std::string room, std::string peer) {
  std::vector<std::string> args{std::move(peer)};
  const RedisValue v = co_await run(script(kRemove), room, std::move(args));
  co_return to_u64(v) != 0;
}

// The returned `since` is the cursor for the next call. It is the room's head, so it also moves
// past messages that were skipped as the peer's own or meant for someone else.
asio::awaitable<Batch> RedisRoomStore::fetch(std::string room, std::string peer, std::uint64_t since) {
  std::vector<std::string> args{std::move(peer), std::to_string(since)};
  RedisValue v = co_await run(script(kFetch), room, std::move(args));
  Batch b;
  b.since = to_u64(element(v, 0));
  b.peer_present = to_u64(element(v, 1)) != 0;
  // Bodies start at index 2, after the cursor and the flag. The two element calls above have
  // already proved that the reply is an array of at least two. The strings are moved out, which is
  // why `v` is not const.
  for (std::size_t i = 2; i < v.elements.size(); ++i) b.messages.push_back(std::move(v.elements[i].str));
  co_return b;
}

// Registers in this process only. A post made through another process reaches the callback by way
// of the wake channel and on_wake_message.
std::unique_ptr<RoomStore::Subscription> RedisRoomStore::subscribe(const std::string& room, const std::string& peer,
                                                                   std::function<void()> wake) {
  return parked_.add(room, peer, std::move(wake));
}

// Announces that this process now holds the peer's newest poll, so that the others release theirs
// through claims_. It is sent on the command connection, on the same channel as ordinary wakes;
// the leading '!' sets it apart.
asio::awaitable<void> RedisRoomStore::claim_poll(std::string room, std::string peer) {
  std::vector<std::string> command{"PUBLISH", prefix_ + "wake:" + room, '!' + peer + ' ' + process_id_};
  co_await run_command(commands_, std::move(command));
}

std::unique_ptr<RoomStore::Subscription> RedisRoomStore::watch_claims(const std::string& room,
                                                                      const std::string& peer,
                                                                      std::function<void()> released) {
  return claims_.add(room, peer, std::move(released));
}

// One call removes at most 500 rooms, so a larger backlog takes several calls. Each room's bytes
// are taken off the total before its keys are deleted, since the count is stored in one of them.
asio::awaitable<void> RedisRoomStore::sweep() {
  // The script finds its rooms through the activity set. The argument is still passed so that the
  // limits after it keep their ARGV positions.
  const std::string every_room;
  std::vector<std::string> none;
  co_await run(script(kSweep), every_room, std::move(none));
}

asio::awaitable<StoreStats> RedisRoomStore::stats() {
  StoreStats s;
  // Tells the reader of the result that members were not counted, so their number is not taken for
  // a real zero.
  s.counted_members = false;
  const std::string every_room;
  std::vector<std::string> none;
  const RedisValue v = co_await run(script(kStats), every_room, std::move(none));
  s.rooms = to_u64(v);
  co_return s;
}

}  // namespace nidora::relay
