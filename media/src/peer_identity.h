#pragma once

#include <QString>

#include <optional>
#include <string>

namespace nidora::media {

// Why the DTLS certificate in `peerPem` is not the one the remote description names in its
// "a=fingerprint" attributes (media level, else session level; every m-line that names one must
// match, as a bundle shares one transport); empty when it is. Hex is compared without regard to
// case. The reason carries no key material.
QString certificateMismatch(const std::string& peerPem, const QString& remoteSdp);

// The first SHA-256 "a=fingerprint" digest of `sdp` (upper case hex with colons), at whatever
// level it is given; nullopt when it names none.
std::optional<QString> sha256Fingerprint(const QString& sdp);

} // namespace nidora::media
