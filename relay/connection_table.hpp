#pragma once
// The open connections and whether each waits for its client, so that a full table makes room
// instead of turning newcomers away: a new connection displaces the waiting one that has sent
// least (a header that does not come, a kept-alive connection between requests). Connections
// whose request is under way, held polls among them, are never displaced: cheap connections
// that send nothing cannot push out clients that use the relay.

#include <chrono>
#include <cstddef>
#include <list>

namespace nidora::relay {

class ConnectionTable {
  using Clock = std::chrono::steady_clock;
  struct Entry {
    int fd = -1;
    bool waiting = true;
    bool shed = false;
    std::size_t received = 0;
    Clock::time_point since;
  };

 public:
  // One connection's entry, for as long as the object lives.
  class Slot {
   public:
    // `fd`: the connection's socket, shut down (not closed: its session still owns it) when shed.
    Slot(ConnectionTable& table, int fd);
    ~Slot();
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;

    void waiting();  // for (more of) a request header, or for the next request
    void busy();     // a request is read, handled or answered
    void received(std::size_t bytes) { entry_->received += bytes; }

   private:
    ConnectionTable& table_;
    std::list<Entry>::iterator entry_;
  };

  std::size_t size() const { return entries_.size(); }
  // Shuts the waiting connection that has sent least (the longest waiting among equals) and
  // returns true, or returns false when every connection is busy.
  bool shed_one();

 private:
  std::list<Entry> entries_;
};

}  // namespace nidora::relay
