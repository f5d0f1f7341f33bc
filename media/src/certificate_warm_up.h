#pragma once

#include <functional>
#include <string>

namespace nidora::media {

// Makes the process-wide DTLS certificate on a thread of its own, so the first connection does
// not wait for the key generation. A program that ends meanwhile waits for those threads when its
// application object goes: exit runs OpenSSL's cleanup, and a key generation still going on then
// crashes the process.
void warmUpCertificate(std::function<void()> done);

// A new DTLS certificate and its private key (PEM, in that order) for a webrtcbin that must not
// be taken for the one it replaces: a peer that sees the same fingerprint after an ICE restart
// keeps its DTLS session, while a rebuilt webrtcbin waits for a new handshake. One is made ahead
// on a thread of its own, so a restart does not wait for the key; throws std::runtime_error
// naming the OpenSSL step that failed.
std::string takeFreshCertificate();

// "sha-256 AB:CD:…" of the certificate in `pem`, as an SDP fingerprint attribute carries it.
// webrtcbin's own digest takes in every base64 line of the PEM, the private key's too, so it
// is wrong for a certificate given with its key.
std::string certificateFingerprint(const std::string& pem);

} // namespace nidora::media
