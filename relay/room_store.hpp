#pragma once
// Where rooms, peers and their messages live. The relay talks to it only through this
// interface so that a shared store (several relay processes behind one address) can replace
// the in-memory one: every call is awaitable, nothing hands out references into the store,
// and waking a parked poll is a subscription that a message posted anywhere can trigger.

#include <utility>  // boost/asio/awaitable.hpp 1.74 uses std::exchange without it

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace nidora::relay {

using Clock = std::chrono::steady_clock;

enum class Role { baby, parent };

struct RoomStatus {
  bool peer_present = false;  // the asking peer is a member right now
  Role peer_role = Role::parent;  // its role, when it is a member
  bool peer_left = false;     // the asking peer hung up a moment ago
  bool station_present = false;  // some other peer of the room is a camera station
  bool others_present = false;   // the room has members besides the asking peer
};

// role_mismatch: the peer is a member under the other role (a role is fixed by admission).
// too_many_rooms: the address that would create the room already holds as many live rooms as it may.
enum class AdmitError { none, room_full, relay_full, role_mismatch, too_many_rooms };


struct Admission {
  AdmitError error = AdmitError::none;
  bool was_present = false;
};

struct Member {
  std::string peer;
  Role role{};
};

struct Batch {
  std::vector<std::string> messages;  // encoded JSON objects, oldest first
  std::uint64_t since = 0;            // cursor to echo back next time
  bool peer_present = false;
};

const char* role_name(Role role);

// What the others of a room receive when `peer` joins it.
std::string ready_message(const std::string& room, Role role, const std::string& peer);

// What one combined action (join, send, entering a poll) found and did, in one step of the store.
struct ActionResult {
  RoomStatus status;  // the room as the action found it
  Admission admission;
  std::uint64_t cursor = 0;  // send: the message's cursor, 0 when the store is full
};

// The store cannot be reached or failed; the request is answered 503 and may be retried.
class StoreUnavailable : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct StoreStats {
  bool counted_members = true;  // false: only rooms were counted (peers and messages are not known)
  std::size_t rooms = 0;
  std::size_t peers = 0;
  std::size_t messages = 0;
};

// Every awaitable call may throw StoreUnavailable.
class RoomStore {
 public:
  // Ends a subscription when destroyed.
  class Subscription {
   public:
    virtual ~Subscription() = default;
  };

  virtual ~RoomStore() = default;

  virtual boost::asio::awaitable<RoomStatus> status(std::string room, std::string peer) = 0;

  // Each of the three actions below is one indivisible step, so that relay processes sharing the
  // store cannot interleave them. A member asking under the other role is refused with
  // role_mismatch and nothing changes (a role is fixed by admission).
  //
  // A new room counts against the address (its key) of the action that creates it, for as long as
  // the room lives; an address at its limit is refused with too_many_rooms.
  //
  // Join: admits the peer (or refreshes a member of the same role; a new member receives only
  // what is posted after its admission), records the address its request came from, posts to it
  // a "ready" from every live member already there, in the order they were admitted, and posts
  // its own "ready" to all of them.
  virtual boost::asio::awaitable<ActionResult> join(std::string room, Role role, std::string peer,
                                                    std::string address) = 0;

  // Send: takes back, without announcing it, a sender the store may have forgotten (silence, a
  // relay restart), records its address and posts `encoded` for `to` (or, when empty, everyone
  // else). While an in-process store may have lost its members (the liveness window after a
  // restart) such a peer also receives what was posted for it since then, and messages for
  // absent peers are kept for them.
  virtual boost::asio::awaitable<ActionResult> send(std::string room, Role role, std::string peer,
                                                    std::string address, std::string to, std::string encoded) = 0;

  // Entering a poll: a peer that is neither a member nor just gone is taken back as `send` does;
  // the address of a peer that did not just hang up is recorded.
  virtual boost::asio::awaitable<ActionResult> enter_poll(std::string room, Role role, std::string peer,
                                                          std::string address) = 0;

  // Stores an encoded message from `from`, for `to` alone or (when empty) for every other
  // member, and wakes the subscribers it is for. Returns the message's cursor, or 0 when the
  // store is full. A message nobody present could receive is not kept (but see `readmit`): later
  // members only get what is posted after they arrive.
  virtual boost::asio::awaitable<std::uint64_t> post(std::string room, std::string from, std::string to,
                                                      std::string encoded) = 0;

  // Whether a live member of the room made its last request from `address`.
  virtual boost::asio::awaitable<bool> member_at(std::string room, std::string address) = 0;

  // Removes the peer and remembers for a while that it left. Returns whether it was a member.
  virtual boost::asio::awaitable<bool> remove(std::string room, std::string peer) = 0;

  // Messages for `peer` after cursor `since`, and the cursor to continue from. A cursor from the
  // future (another store, a wiped data folder) counts from the peer's admission, never as "wait".
  virtual boost::asio::awaitable<Batch> fetch(std::string room, std::string peer, std::uint64_t since) = 0;

  // Calls `wake` (on the relay's executor) whenever something is posted for the peer or the peer
  // is removed. Subscribe before fetching, so a post in between is not missed.
  virtual std::unique_ptr<Subscription> subscribe(const std::string& room, const std::string& peer,
                                                  std::function<void()> wake) = 0;

  // One held poll per peer, whichever relay process holds it. `claim_poll` tells the other
  // processes sharing the store that the peer now holds a poll here; `watch_claims` calls
  // `released` when another process announces a newer poll of the peer. An in-process store has
  // no other processes: it does nothing.
  virtual boost::asio::awaitable<void> claim_poll(std::string /*room*/, std::string /*peer*/) { co_return; }
  virtual std::unique_ptr<Subscription> watch_claims(const std::string& /*room*/, const std::string& /*peer*/,
                                                     std::function<void()> /*released*/) {
    return nullptr;
  }

  // Forgets silent peers and old messages, drops empty rooms.
  virtual boost::asio::awaitable<void> sweep() = 0;

  virtual boost::asio::awaitable<StoreStats> stats() = 0;
};

}  // namespace nidora::relay
