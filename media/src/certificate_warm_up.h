#pragma once

#include <functional>

namespace nidora::media {

// Makes the process-wide DTLS certificate on a thread of its own, so the first connection does
// not wait for the key generation. A program that ends meanwhile waits for those threads when its
// application object goes: exit runs OpenSSL's cleanup, and a key generation still going on then
// crashes the process.
void warmUpCertificate(std::function<void()> done);

} // namespace nidora::media
