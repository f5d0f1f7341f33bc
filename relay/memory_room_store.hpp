#pragma once
// The embedded RoomStore: everything in this process, on the relay's single thread.

#include "room_store.hpp"
#include "wake_registry.hpp"

#include <deque>
#include <unordered_map>

namespace nidora::relay {

struct MemoryStoreLimits {
  std::chrono::milliseconds peer_timeout{60'000};
  std::chrono::milliseconds history_age{120'000};
  std::size_t history_max = 256;
  std::size_t history_bytes = 256 << 10;        // per room
  std::size_t total_history_bytes = 256 << 20;  // all rooms together
  std::size_t max_rooms = 100'000;
  std::size_t max_peers_per_room = 32;
  std::size_t max_rooms_per_address = 0;  // live rooms one address created; 0 = no limit
  std::chrono::milliseconds left_memory{30'000};  // how long a hang-up is remembered
};

// Cursors are (epoch << 32) + sequence. The epoch is persisted and advanced on every start, so a
// restarted relay continues above every cursor it ever gave out without storing each message.
class CursorSource {
 public:
  static constexpr std::uint64_t kSeqLimit = (std::uint64_t{1} << 32) - 1;

  // `seq_limit` is lowered only by tests, to reach the roll-over.
  explicit CursorSource(std::function<std::uint64_t()> next_epoch, std::uint64_t seq_limit = kSeqLimit);
  std::uint64_t next();
  std::uint64_t head() const { return (epoch_ << 32) | seq_; }

 private:
  std::function<std::uint64_t()> next_epoch_;
  std::uint64_t seq_limit_;
  std::uint64_t epoch_;
  std::uint64_t seq_ = 0;
};

class MemoryRoomStore final : public RoomStore {
 public:
  // `started`: when this store began with no memory of the rooms; for one peer timeout from then
  // it keeps messages for the peers that come back (see `readmit`).
  MemoryRoomStore(MemoryStoreLimits limits, std::function<std::uint64_t()> next_epoch, Clock::time_point started);
  ~MemoryRoomStore() override;

  boost::asio::awaitable<RoomStatus> status(std::string room, std::string peer) override;
  boost::asio::awaitable<ActionResult> join(std::string room, Role role, std::string peer,
                                            std::string address) override;
  boost::asio::awaitable<ActionResult> send(std::string room, Role role, std::string peer, std::string address,
                                            std::string to, std::string encoded) override;
  boost::asio::awaitable<ActionResult> enter_poll(std::string room, Role role, std::string peer,
                                                  std::string address) override;
  boost::asio::awaitable<std::uint64_t> post(std::string room, std::string from, std::string to,
                                              std::string encoded) override;
  boost::asio::awaitable<bool> member_at(std::string room, std::string address) override;
  boost::asio::awaitable<bool> remove(std::string room, std::string peer) override;
  boost::asio::awaitable<Batch> fetch(std::string room, std::string peer, std::uint64_t since) override;
  std::unique_ptr<Subscription> subscribe(const std::string& room, const std::string& peer,
                                          std::function<void()> wake) override;
  boost::asio::awaitable<void> sweep() override;
  boost::asio::awaitable<StoreStats> stats() override;

  // The synchronous core, also used directly by unit tests.
  ActionResult join_now(const std::string& room, Role role, const std::string& peer, const std::string& address,
                        Clock::time_point now);
  ActionResult send_now(const std::string& room, Role role, const std::string& peer, const std::string& address,
                        const std::string& to, std::string encoded, Clock::time_point now);
  ActionResult enter_poll_now(const std::string& room, Role role, const std::string& peer,
                              const std::string& address, Clock::time_point now);
  // The steps join and send share: status, the role check, admission and the member's address.
  ActionResult admit_member_now(const std::string& room, Role role, const std::string& peer,
                                const std::string& address, Clock::time_point now, bool returning);
  RoomStatus status_now(const std::string& room, const std::string& peer, Clock::time_point now);
  // `address`: whom a room this admission creates counts against.
  Admission admit_now(const std::string& room, Role role, const std::string& peer, Clock::time_point now,
                      bool returning = false, const std::string& address = {});
  std::vector<Member> members_now(const std::string& room, const std::string& except, Clock::time_point now) const;
  std::uint64_t post_now(const std::string& room, const std::string& from, const std::string& to,
                         std::string encoded, Clock::time_point now);
  void note_address_now(const std::string& room, const std::string& peer, const std::string& address);
  bool member_at_now(const std::string& room, const std::string& address, Clock::time_point now) const;
  bool remove_now(const std::string& room, const std::string& peer, Clock::time_point now);
  Batch fetch_now(const std::string& room, const std::string& peer, std::uint64_t since, Clock::time_point now);
  void sweep_now(Clock::time_point now);

 private:
  struct Peer {
    Role role;
    Clock::time_point last_seen;
    std::uint64_t admitted_at;  // cursor head when admitted: earlier messages are not for it
    std::uint64_t order;        // admissions so far, relay-wide: who came first
    std::string address;        // where its last request came from
  };
  struct Entry {
    std::uint64_t cursor;
    Clock::time_point at;
    std::string from;
    std::string to;
    std::string encoded;
  };
  struct Room {
    std::unordered_map<std::string, Peer> peers;
    std::unordered_map<std::string, Clock::time_point> left;
    std::deque<Entry> history;
    std::size_t bytes = 0;
    std::string creator;  // the address it counts against
  };
  bool alive(const Peer& p, Clock::time_point now) const { return now - p.last_seen <= limits_.peer_timeout; }
  bool recovering(Clock::time_point now) const { return now < recovery_until_; }
  void trim(Room& room, Clock::time_point now);
  void drop_front(Room& room);
  bool may_create_room(const std::string& address) const;
  void forget_room(const Room& room);

  MemoryStoreLimits limits_;
  CursorSource cursors_;
  // Until then the members from before the start may come back: what is posted for them is kept.
  Clock::time_point recovery_until_;
  std::uint64_t recovery_cursor_;  // the head when the store started
  std::unordered_map<std::string, Room> rooms_;
  std::size_t total_bytes_ = 0;
  std::uint64_t admissions_ = 0;
  std::unordered_map<std::string, std::size_t> rooms_by_address_;  // live rooms each address created
  WakeRegistry wakes_;
};

}  // namespace nidora::relay
