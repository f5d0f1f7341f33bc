#pragma once

// Every key the app stores in the preference store.
namespace nidora::prefkeys {

inline constexpr const char* videoQuality = "video_quality";
inline constexpr const char* cryAlertsEnabled = "cry_alerts_enabled";
inline constexpr const char* keepScreenOn = "keep_screen_on";
inline constexpr const char* connectionLostAlarmEnabled = "connection_lost_alarm_enabled";
inline constexpr const char* lastRoomPin = "last_room_pin";
inline constexpr const char* lastRoomLabel = "last_room_label";
inline constexpr const char* lastRoomAtMs = "last_room_at_ms";
inline constexpr const char* eventLog = "event_log_v1";
inline constexpr const char* legacyEventLog = "sleep_timeline_v1";
// An event log text that could not be read in full, kept as it was (further ones get "_2", ...).
inline constexpr const char* damagedEventLog = "event_log_v1_damaged";
inline constexpr const char* allowAnyViewerWithPin = "allow_any_viewer_with_pin";
inline constexpr const char* parentLocalRecordingsDir = "parent_local_recordings_dir";

} // namespace nidora::prefkeys
