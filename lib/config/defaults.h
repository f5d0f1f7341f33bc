#pragma once

// Built-in configuration values. A deployment overrides them from nidora.conf or the environment
// (see AppConfig); the two credentials are defaults a deployment is expected to replace.
namespace nidora::defaults {

// Reverse-domain identifier shared by the library and the host program (channel names).
inline constexpr const char* applicationId = "org.nidora.app";

inline constexpr const char* relayUrl = "http://127.0.0.1:8080/signal.php";
inline constexpr const char* relayToken = "lanternmoss4817";
inline constexpr const char* turnUser = "relayclient";
inline constexpr const char* turnCredential = "Qm7tRv2LxPa9HdNw4KcZe6YsUbJf";
inline constexpr int turnPort = 3478;
inline constexpr int publicStunPort = 19302;

} // namespace nidora::defaults
