/*
 * Writes each event to stdout as one line of JSON, stamped in UTC with milliseconds.
 */
#include "log.hpp"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace nidora::relay {

void log_event(std::string_view event, nlohmann::ordered_json fields) {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const std::time_t secs = system_clock::to_time_t(now);
  const auto millis = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(millis));

  nlohmann::ordered_json line = nlohmann::ordered_json::object();
  line["ts"] = stamp;
  line["event"] = event;
  // Anything but an object is left out. A field named ts or event would overwrite the value set
  // above.
  if (fields.is_object()) {
    for (auto& [key, value] : fields.items()) line[key] = value;
  }
  // Invalid UTF-8 is replaced, since dump would otherwise throw on it.
  const std::string text = line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  // Output to a pipe is buffered in blocks, so without this flush lines would arrive late or be
  // lost in a crash.
  std::fflush(stdout);
}

}  // namespace nidora::relay
