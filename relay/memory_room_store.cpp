/*
 * Keeps rooms, their members and a bounded message history in memory, and hands new messages to
 * members by cursor. A request passes through status, the role check and admission, then posts an
 * entry to the room's history and wakes the peers concerned, who collect it with a fetch. Cursors
 * from one shared source order the messages of all rooms, so a single number marks how far a peer
 * has read. The `_now` methods take the time as an argument and do the work, while the coroutines
 * at the end call them with the current time. A periodic sweep has to run, because it is what
 * removes silent peers and empty rooms.
 */
#include "memory_room_store.hpp"

#include <algorithm>

namespace nidora::relay {

namespace {
// Cursors must stay exact in a double (JSON numbers in most clients).
constexpr std::uint64_t kEpochLimit = std::uint64_t{1} << 21;
}  // namespace

// The epoch is drawn from the member `next_epoch_`, since the parameter has already been moved
// from; this relies on `next_epoch_` being declared before `epoch_`. With the epoch below 2^21 and
// 32 bits of sequence, the largest cursor is 2^53 - 1, which a double still holds exactly.
CursorSource::CursorSource(std::function<std::uint64_t()> next_epoch, std::uint64_t seq_limit)
    : next_epoch_(std::move(next_epoch)), seq_limit_(seq_limit), epoch_(next_epoch_() % kEpochLimit) {}

// The sequence is incremented before use, so the first cursor of an epoch ends in 1 and `head()`
// of a fresh epoch lies below it. With a limit of 2 and epoch 5, the calls give 5:1, 5:2 and then,
// if the next epoch is 6, 6:1.
std::uint64_t CursorSource::next() {
  // Out of sequence numbers: move to a new persisted epoch, which is above every cursor so far.
  if (seq_ == seq_limit_) {
    epoch_ = next_epoch_() % kEpochLimit;
    seq_ = 0;
  }
  return (epoch_ << 32) | ++seq_;
}

// `recovery_cursor_` reads `cursors_`, so it must stay declared after it. It is taken before any
// message is posted, which makes it lower than the cursor of each message this store will hold.
MemoryRoomStore::MemoryRoomStore(MemoryStoreLimits limits, std::function<std::uint64_t()> next_epoch,
                                 Clock::time_point started)
    : limits_(limits),
      cursors_(std::move(next_epoch)),
      recovery_until_(started + limits.peer_timeout),
      recovery_cursor_(cursors_.head()) {}

MemoryRoomStore::~MemoryRoomStore() = default;

// Reads the room without changing it; an unknown room gives the default status. The asking peer
// counts as present as long as it has an entry, even one past its timeout that no sweep has
// removed yet, while the others must also be alive.
RoomStatus MemoryRoomStore::status_now(const std::string& room, const std::string& peer, Clock::time_point now) {
  RoomStatus s;
  auto it = rooms_.find(room);
  if (it == rooms_.end()) return s;
  const Room& r = it->second;
  if (auto p = r.peers.find(peer); p != r.peers.end()) {
    s.peer_present = true;
    s.peer_role = p->second.role;
  }
  if (auto left = r.left.find(peer); left != r.left.end())
    s.peer_left = !s.peer_present && now - left->second < limits_.left_memory;
  for (const auto& [id, p] : r.peers) {
    if (id == peer || !alive(p, now)) continue;
    s.others_present = true;
    // A live baby settles both flags, so the scan can stop here; other roles only set
    // `others_present`.
    if (p.role == Role::baby) {
      s.station_present = true;
      break;
    }
  }
  return s;
}

// An address without an entry has no live rooms. With a limit of 2, an address holding one room
// may create another, and one holding two may not.
bool MemoryRoomStore::may_create_room(const std::string& address) const {
  if (limits_.max_rooms_per_address == 0) return true;
  const auto it = rooms_by_address_.find(address);
  return it == rooms_by_address_.end() || it->second < limits_.max_rooms_per_address;
}

// Takes the room out of the shared totals, so it must run before the room is erased and once per
// room. The address entry goes when its count reaches zero, which keeps the map from growing with
// addresses that no longer have rooms.
void MemoryRoomStore::forget_room(const Room& r) {
  total_bytes_ -= r.bytes;
  if (auto it = rooms_by_address_.find(r.creator); it != rooms_by_address_.end() && --it->second == 0)
    rooms_by_address_.erase(it);
}

// Finds or creates the room, then renews the peer or adds it. The room limits are checked before
// anything is inserted, so a refused creation leaves no empty room behind, and they do not apply
// to a room that already exists.
Admission MemoryRoomStore::admit_now(const std::string& room, Role role, const std::string& peer,
                                     Clock::time_point now, bool returning, const std::string& address) {
  Admission a;
  auto it = rooms_.find(room);
  if (it == rooms_.end()) {
    if (rooms_.size() >= limits_.max_rooms) {
      a.error = AdmitError::relay_full;
      return a;
    }
    if (!may_create_room(address)) {
      a.error = AdmitError::too_many_rooms;
      return a;
    }
    it = rooms_.emplace(room, Room{}).first;
    it->second.creator = address;
    ++rooms_by_address_[address];
  }
  Room& r = it->second;
  if (auto p = r.peers.find(peer); p != r.peers.end()) {
    // Receivers trust a member's role: it cannot change while the peer stays in the room.
    if (p->second.role != role) {
      a.error = AdmitError::role_mismatch;
      return a;
    }
    a.was_present = true;
    // A present peer keeps its `admitted_at` and `order`, so being admitted again neither skips
    // messages waiting for it nor moves it in the member order.
    p->second.last_seen = now;
    return a;
  }
  if (r.peers.size() >= limits_.max_peers_per_room) {
    a.error = AdmitError::room_full;
    return a;
  }
  // A peer coming back after a restart may have been a member all along: what was posted for it
  // since the start was kept, and it receives it. One that hung up since is new.
  const bool since_start = returning && recovering(now) && !r.left.count(peer);
  // The hang-up record may only be erased after `since_start` has looked at it, or a peer that
  // left would be taken for one returning from before the start.
  r.left.erase(peer);
  // Starting at the head means only later messages reach a new peer; starting at
  // `recovery_cursor_` also gives it what the history still holds since the start.
  r.peers.emplace(peer, Peer{role, now, since_start ? recovery_cursor_ : cursors_.head(), ++admissions_, {}});
  return a;
}

std::vector<Member> MemoryRoomStore::members_now(const std::string& room, const std::string& except,
                                                 Clock::time_point now) const {
  std::vector<std::pair<std::uint64_t, Member>> found;
  if (auto it = rooms_.find(room); it != rooms_.end()) {
    for (const auto& [id, p] : it->second.peers)
      if (id != except && alive(p, now)) found.push_back({p.order, Member{id, p.role}});
  }
  // The map has no useful order, so members are sorted by admission number, which is unique and
  // makes the result the same on each call.
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<Member> out;
  out.reserve(found.size());
  for (auto& f : found) out.push_back(std::move(f.second));
  return out;
}

// Stores one entry per message, however many peers it is for; `targets` only decides whom to wake.
// A broadcast in a room of four is one entry and three wakes. The result is the new cursor, the
// unchanged head when there was nobody to keep the message for, or 0 when the budget had no space
// for it.
std::uint64_t MemoryRoomStore::post_now(const std::string& room, const std::string& from, const std::string& to,
                                        std::string encoded, Clock::time_point now) {
  auto it = rooms_.find(room);
  if (it == rooms_.end()) return cursors_.head();
  Room& r = it->second;
  std::vector<std::string> targets;
  if (!to.empty()) {
    if (to != from && r.peers.count(to)) targets.push_back(to);
  } else {
    targets.reserve(r.peers.size());
    for (const auto& [id, p] : r.peers)
      if (id != from) targets.push_back(id);
  }
  // Just after a start, absent peers may be members this store has not seen again yet.
  const bool for_returning = recovering(now) && (to.empty() || to != from);
  if (targets.empty() && !for_returning) return cursors_.head();

  // Over the relay-wide budget this room gives up its own oldest messages first.
  while (total_bytes_ + encoded.size() > limits_.total_history_bytes && !r.history.empty()) drop_front(r);
  if (total_bytes_ + encoded.size() > limits_.total_history_bytes) return 0;

  // The cursor is drawn only once the message is sure to be stored. Appending at the back right
  // away keeps the history in ascending cursor order, which the binary search in `fetch_now`
  // depends on.
  const std::uint64_t cursor = cursors_.next();
  // Both counters are raised before `encoded` is moved into the entry, as its size is not reliable
  // afterwards.
  r.bytes += encoded.size();
  total_bytes_ += encoded.size();
  r.history.push_back(Entry{cursor, now, from, to, std::move(encoded)});
  trim(r, now);
  // Waking comes last, so that a peer fetching in response finds the history already updated.
  for (const auto& id : targets) wakes_.wake(room, id);
  return cursor;
}

void MemoryRoomStore::note_address_now(const std::string& room, const std::string& peer, const std::string& address) {
  auto it = rooms_.find(room);
  if (it == rooms_.end()) return;
  if (auto p = it->second.peers.find(peer); p != it->second.peers.end()) p->second.address = address;
}

// Compares the address text exactly against the one last noted for each member, and ignores
// members past their timeout.
bool MemoryRoomStore::member_at_now(const std::string& room, const std::string& address, Clock::time_point now) const {
  auto it = rooms_.find(room);
  if (it == rooms_.end()) return false;
  return std::any_of(it->second.peers.begin(), it->second.peers.end(),
                     [&](const auto& kv) { return kv.second.address == address && alive(kv.second, now); });
}

// Returns whether the peer was a member. The room stays even when this was its last peer, keeping
// its history and hang-up records until the next sweep.
bool MemoryRoomStore::remove_now(const std::string& room, const std::string& peer, Clock::time_point now) {
  auto it = rooms_.find(room);
  if (it == rooms_.end()) return false;
  Room& r = it->second;
  const bool was = r.peers.erase(peer) > 0;
  // Hang-ups of strangers are remembered only while there is room, so they cannot grow the map.
  if (was || r.left.size() < limits_.max_peers_per_room) r.left[peer] = now;
  // Wakes the peer's own subscription, whether or not it was a member, so that a waiting request
  // learns of the removal.
  wakes_.wake(room, peer);
  return was;
}

// Returns what is stored for the peer after `since` and renews its `last_seen`. Nothing is removed
// from the history, so asking again with the same cursor repeats the messages still kept.
Batch MemoryRoomStore::fetch_now(const std::string& room, const std::string& peer, std::uint64_t since,
                                 Clock::time_point now) {
  Batch b;
  // The head, not the last delivered cursor, is what the peer continues from, so entries skipped
  // as its own or as meant for others are not scanned again.
  b.since = cursors_.head();
  auto it = rooms_.find(room);
  if (it == rooms_.end()) return b;
  Room& r = it->second;
  auto p = r.peers.find(peer);
  if (p == r.peers.end()) return b;
  b.peer_present = true;
  p->second.last_seen = now;
  // A cursor above the head was not made by this store (a wiped data folder, another relay):
  // start from the peer's admission, so nothing posted for it since then is skipped.
  const std::uint64_t from = std::max(since > b.since ? 0 : since, p->second.admitted_at);
  // History is in cursor order: skip to the first entry after `from`.
  auto first = std::upper_bound(r.history.begin(), r.history.end(), from,
                                [](std::uint64_t c, const Entry& e) { return c < e.cursor; });
  for (auto e = first; e != r.history.end(); ++e) {
    if (e->from == peer) continue;
    if (!e->to.empty() && e->to != peer) continue;
    b.messages.push_back(e->encoded);
  }
  return b;
}

namespace {
// A member asking under the other role: nothing is done.
bool role_conflict(Role role, const RoomStatus& status) { return status.peer_present && status.peer_role != role; }
}  // namespace

// The status is taken before admission and so describes the room as the request found it: a
// newcomer sees `peer_present` false although it is a member on return.
ActionResult MemoryRoomStore::admit_member_now(const std::string& room, Role role, const std::string& peer,
                                               const std::string& address, Clock::time_point now, bool returning) {
  ActionResult result;
  result.status = status_now(room, peer, now);
  if (role_conflict(role, result.status)) {
    result.admission.error = AdmitError::role_mismatch;
    return result;
  }
  result.admission = admit_now(room, role, peer, now, returning, address);
  if (result.admission.error == AdmitError::none) note_address_now(room, peer, address);
  return result;
}

// The peer must be admitted before the ready messages are posted, since only cursors above its
// `admitted_at` reach it. When a third peer joins two live ones, two messages addressed to it are
// stored, then one broadcast, whose cursor is returned.
ActionResult MemoryRoomStore::join_now(const std::string& room, Role role, const std::string& peer,
                                       const std::string& address, Clock::time_point now) {
  ActionResult result = admit_member_now(room, role, peer, address, now, false);
  if (result.admission.error != AdmitError::none) return result;
  // The joiner hears of everyone already here, as if it had seen them join: a viewer arriving at
  // a live station learns the station from its ready, and a station the viewers waiting for it.
  // Joining again repeats this, since a peer re-joins when it has lost track of the others.
  for (const Member& other : members_now(room, peer, now))
    post_now(room, other.peer, peer, ready_message(room, other.role, other.peer), now);
  result.cursor = post_now(room, peer, "", ready_message(room, role, peer), now);
  return result;
}

// Sending admits a peer that is not a member, as a returning one, so after a restart it can carry
// on without joining again.
ActionResult MemoryRoomStore::send_now(const std::string& room, Role role, const std::string& peer,
                                       const std::string& address, const std::string& to, std::string encoded,
                                       Clock::time_point now) {
  ActionResult result = admit_member_now(room, role, peer, address, now, true);
  if (result.admission.error != AdmitError::none) return result;
  result.cursor = post_now(room, peer, to, std::move(encoded), now);
  return result;
}

// The hang-up check must come before admission, because `admit_now` erases the record it relies
// on. Once `left_memory` has passed, a poll admits the peer again. For a peer already present only
// the address is updated here; `fetch_now` renews its `last_seen`.
ActionResult MemoryRoomStore::enter_poll_now(const std::string& room, Role role, const std::string& peer,
                                             const std::string& address, Clock::time_point now) {
  ActionResult result;
  result.status = status_now(room, peer, now);
  if (role_conflict(role, result.status)) {
    result.admission.error = AdmitError::role_mismatch;
    return result;
  }
  // Just hung up: the client's last poll of that session does not bring it back.
  if (result.status.peer_left) return result;
  if (!result.status.peer_present) {
    result.admission = admit_now(room, role, peer, now, true, address);
    if (result.admission.error != AdmitError::none) return result;
  }
  note_address_now(room, peer, address);
  return result;
}

// Needs a non-empty history. Room and relay totals are lowered together, before the pop destroys
// the entry whose size they need.
void MemoryRoomStore::drop_front(Room& r) {
  r.bytes -= r.history.front().encoded.size();
  total_bytes_ -= r.history.front().encoded.size();
  r.history.pop_front();
}

// The front entry is the oldest, so once it is within the age limit the rest are too. With
// `history_max` at 256, a 257th entry pushes out one.
void MemoryRoomStore::trim(Room& r, Clock::time_point now) {
  while (!r.history.empty() &&
         (r.history.size() > limits_.history_max || r.bytes > limits_.history_bytes ||
          now - r.history.front().at > limits_.history_age))
    drop_front(r);
}

// Silent peers go first, so that a room they leave empty is dropped in the same pass, together
// with its remaining history and hang-up records.
void MemoryRoomStore::sweep_now(Clock::time_point now) {
  for (auto it = rooms_.begin(); it != rooms_.end();) {
    Room& r = it->second;
    std::erase_if(r.peers, [&](const auto& kv) { return !alive(kv.second, now); });
    std::erase_if(r.left, [&](const auto& kv) { return now - kv.second >= limits_.left_memory; });
    trim(r, now);
    if (r.peers.empty()) {
      // `r` refers into the map, so the totals are settled before the erase ends its life.
      forget_room(r);
      it = rooms_.erase(it);
    } else {
      ++it;
    }
  }
}

std::unique_ptr<RoomStore::Subscription> MemoryRoomStore::subscribe(const std::string& room, const std::string& peer,
                                                                    std::function<void()> wake) {
  return wakes_.add(room, peer, std::move(wake));
}

// This and the coroutines below contain no `co_await`, so each runs its step to the end without
// another request on the same thread getting in between. Strings are taken by value so that the
// coroutine owns them even if it starts after the caller's are gone.
boost::asio::awaitable<RoomStatus> MemoryRoomStore::status(std::string room, std::string peer) {
  co_return status_now(room, peer, Clock::now());
}
boost::asio::awaitable<ActionResult> MemoryRoomStore::join(std::string room, Role role, std::string peer,
                                                           std::string address) {
  co_return join_now(room, role, peer, address, Clock::now());
}
boost::asio::awaitable<ActionResult> MemoryRoomStore::send(std::string room, Role role, std::string peer,
                                                           std::string address, std::string to,
                                                           std::string encoded) {
  co_return send_now(room, role, peer, address, to, std::move(encoded), Clock::now());
}
boost::asio::awaitable<ActionResult> MemoryRoomStore::enter_poll(std::string room, Role role, std::string peer,
                                                                 std::string address) {
  co_return enter_poll_now(room, role, peer, address, Clock::now());
}
boost::asio::awaitable<std::uint64_t> MemoryRoomStore::post(std::string room, std::string from, std::string to,
                                                             std::string encoded) {
  co_return post_now(room, from, to, std::move(encoded), Clock::now());
}
boost::asio::awaitable<bool> MemoryRoomStore::member_at(std::string room, std::string address) {
  co_return member_at_now(room, address, Clock::now());
}
boost::asio::awaitable<bool> MemoryRoomStore::remove(std::string room, std::string peer) {
  co_return remove_now(room, peer, Clock::now());
}
boost::asio::awaitable<Batch> MemoryRoomStore::fetch(std::string room, std::string peer, std::uint64_t since) {
  co_return fetch_now(room, peer, since, Clock::now());
}
boost::asio::awaitable<void> MemoryRoomStore::sweep() {
  sweep_now(Clock::now());
  co_return;
}
// Counts what is stored, so peers past their timeout are included until a sweep removes them.
boost::asio::awaitable<StoreStats> MemoryRoomStore::stats() {
  StoreStats s;
  s.rooms = rooms_.size();
  for (const auto& [id, r] : rooms_) {
    s.peers += r.peers.size();
    s.messages += r.history.size();
  }
  co_return s;
}

}  // namespace nidora::relay
