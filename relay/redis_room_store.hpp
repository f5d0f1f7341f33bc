#pragma once
// The shared RoomStore: rooms, members, histories and cursors live in Redis, so several relay
// processes behind one address serve the same rooms. Each action that reads and then changes a
// room is one Lua script, so processes cannot interleave their steps. A post publishes the peers
// it is for on the room's wake channel; each process holds one pattern subscription and wakes its
// own parked polls.

#include "memory_room_store.hpp"
#include "redis_client.hpp"
#include "redis_script.hpp"
#include "wake_registry.hpp"

namespace nidora::relay {

class RedisRoomStore final : public RoomStore {
 public:
  // `prefix` starts every key and channel name, so several relays (or tests) can share a Redis.
  RedisRoomStore(boost::asio::any_io_executor executor, const RedisEndpoint& endpoint, RedisSettings settings,
                 MemoryStoreLimits limits, std::string prefix = "nidora:");

  // Connects (and keeps reconnecting) both connections.
  void start();
  // Closes both connections; call before the event loop goes.
  void stop();
  // The command connection, for other state kept in the same Redis.
  RedisClient& commands() { return commands_; }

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
  boost::asio::awaitable<void> claim_poll(std::string room, std::string peer) override;
  std::unique_ptr<Subscription> watch_claims(const std::string& room, const std::string& peer,
                                             std::function<void()> released) override;
  boost::asio::awaitable<void> sweep() override;
  // Counts rooms only: counting every room's peers and messages would stall Redis.
  boost::asio::awaitable<StoreStats> stats() override;

 private:
  // Runs a script (loading it again when Redis lost it) with the common arguments, then `args`.
  boost::asio::awaitable<RedisValue> run(const RedisScript& script, const std::string& room, std::vector<std::string> args);
  void on_wake_message(std::string_view channel, std::string_view message);

  MemoryStoreLimits limits_;
  std::string prefix_;
  RedisClient commands_;
  RedisClient wakes_;
  WakeRegistry parked_;
  WakeRegistry claims_;     // polls to release when another process takes over their peer
  std::string process_id_;  // tells this process's own claims apart on the wake channel
};

}  // namespace nidora::relay
