#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace nidora::pairing {

// Which side of a pair speaks: the camera station or the viewer.
enum class ProofRole { station, viewer };

// What one connection's proofs are bound to, so a proof made for it proves nothing elsewhere.
struct ConnectionIdentity
{
    QString stationPeerId;
    QString viewerPeerId;
    QString stationFingerprint; // "AB:CD:..." as in a=fingerprint:sha-256
    QString viewerFingerprint;
};

inline constexpr int pairIdBytes = 16; // 22 base64url characters
inline constexpr int pairSecretBytes = 32; // 43 base64url characters

// Fresh random values from the system's secure source, base64url without padding.
QString newPairId();
QByteArray newPairSecret();

QString toBase64Url(const QByteArray& bytes);
// Nothing unless `text` is unpadded base64url of exactly `expectedBytes` bytes.
std::optional<QByteArray> fromBase64Url(const QString& text, int expectedBytes);
bool isPairId(const QString& text);

// HMAC-SHA256 over the connection's peer ids and fingerprints, lowercase hex.
QString pairProof(const QByteArray& secret, ProofRole role, const ConnectionIdentity& connection);
// Compares a received proof with the expected one in constant time.
bool proofMatches(const QString& received, const QString& expected);

// Six digits from both fingerprints, the same on both screens unless someone sits between them.
QString comparisonCode(const QString& stationFingerprint, const QString& viewerFingerprint);
// "123456" → "123 456".
QString spacedCode(const QString& code);

// The SHA-256 fingerprint of a session description ("a=fingerprint:sha-256 AB:..."), uppercase;
// nothing when the description names none.
std::optional<QString> sha256Fingerprint(const QString& sdp);

} // namespace nidora::pairing
