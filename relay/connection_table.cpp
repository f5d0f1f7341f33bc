#include "connection_table.hpp"

#include <sys/socket.h>

#include <tuple>

namespace nidora::relay {

ConnectionTable::Slot::Slot(ConnectionTable& table, int fd)
    : table_(table), entry_(table.entries_.insert(table.entries_.end(), Entry{fd, true, false, 0, Clock::now()})) {}

ConnectionTable::Slot::~Slot() { table_.entries_.erase(entry_); }

void ConnectionTable::Slot::waiting() {
  if (entry_->waiting) return;
  entry_->waiting = true;
  entry_->since = Clock::now();
}

void ConnectionTable::Slot::busy() { entry_->waiting = false; }

bool ConnectionTable::shed_one() {
  Entry* victim = nullptr;
  for (Entry& e : entries_) {
    if (!e.waiting || e.shed) continue;
    if (!victim || std::tie(e.received, e.since) < std::tie(victim->received, victim->since)) victim = &e;
  }
  if (!victim) return false;
  // Its pending read ends at once and the session closes the socket; shut, not closed here, so
  // the descriptor cannot be reused under the session's feet.
  victim->shed = true;
  ::shutdown(victim->fd, SHUT_RDWR);
  return true;
}

}  // namespace nidora::relay
