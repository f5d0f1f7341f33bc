/*
 * Compares the certificate a peer presented with the fingerprints in its session description.
 * certificateMismatch reads the PEM text, has fingerprintsByMLine collect what applies to each
 * m-line, and digests the certificate with each algorithm named there. sha256Fingerprint shares
 * only the line parser with it. No state is kept between calls.
 */
#include "peer_identity.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <QList>
#include <QStringList>

#include <memory>

namespace nidora::media {

namespace {

// Both fields are normalised while parsing, so a plain == against digestOf's output is enough.
struct Fingerprint {
    QString algorithm; // lower case, as in "sha-256"
    QString digest;    // upper case hex with colons
};

// The prefix is cut off by length without a check, so callers pass only lines that start with it.
// "a=fingerprint:SHA-256 ab:01" gives "sha-256" and "AB:01".
std::optional<Fingerprint> parseFingerprint(const QString& line)
{
    const QStringList parts = line.mid(QStringLiteral("a=fingerprint:").size()).trimmed().split(' ', Qt::SkipEmptyParts);
    // A line without exactly an algorithm and a digest is ignored, as if it were not there.
    if (parts.size() != 2)
        return std::nullopt;
    return Fingerprint{parts[0].toLower(), parts[1].toUpper()};
}

// The fingerprints that apply to each m-line.
QList<QList<Fingerprint>> fingerprintsByMLine(const QString& sdp)
{
    QList<Fingerprint> session;
    QList<QList<Fingerprint>> media;
    for (const QString& raw : sdp.split('\n')) {
        // Trimming also removes the carriage return that SDP line ends leave after the split.
        const QString line = raw.trimmed();
        if (line.startsWith(QLatin1String("m="))) {
            media.append(QList<Fingerprint>{});
        } else if (line.startsWith(QLatin1String("a=fingerprint:"))) {
            // Until the first "m=" line has opened a list, a fingerprint belongs to the session.
            if (const auto fingerprint = parseFingerprint(line))
                (media.isEmpty() ? session : media.last()).append(*fingerprint);
        }
    }
    // Session fingerprints stand in only where an m-line has none of its own; the two levels are
    // not merged.
    for (auto& fingerprints : media)
        if (fingerprints.isEmpty())
            fingerprints = session;
    return media;
}

using X509Ptr = std::unique_ptr<X509, decltype(&X509_free)>;

// Empty when OpenSSL does not know the algorithm or the digest fails, so callers test for that
// before comparing.
QString digestOf(X509* certificate, const QString& algorithm)
{
    // SDP names them "sha-256", OpenSSL "sha256".
    const EVP_MD* md = EVP_get_digestbyname(QString(algorithm).remove('-').toLatin1().constData());
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!md || X509_digest(certificate, md, digest, &length) != 1)
        return {};
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), int(length)).toHex(':').toUpper());
}

} // namespace

std::optional<QString> sha256Fingerprint(const QString& sdp)
{
    for (const QString& raw : sdp.split('\n')) {
        const QString line = raw.trimmed();
        if (!line.startsWith(QLatin1String("a=fingerprint:")))
            continue;
        const auto fingerprint = parseFingerprint(line);
        if (fingerprint && fingerprint->algorithm == QLatin1String("sha-256"))
            return fingerprint->digest;
    }
    return std::nullopt;
}

QString certificateMismatch(const std::string& peerPem, const QString& remoteSdp)
{
    // The BIO reads peerPem's memory in place without copying it, so the string has to outlive it.
    std::unique_ptr<BIO, decltype(&BIO_free_all)> input(BIO_new_mem_buf(peerPem.data(), int(peerPem.size())), BIO_free_all);
    const X509Ptr certificate(input ? PEM_read_bio_X509(input.get(), nullptr, nullptr, nullptr) : nullptr, X509_free);
    if (!certificate)
        return QStringLiteral("the peer's DTLS certificate cannot be read");
    bool named = false;
    for (const auto& fingerprints : fingerprintsByMLine(remoteSdp)) {
        if (fingerprints.isEmpty())
            continue;
        named = true;
        // One matching fingerprint is enough for an m-line. An unknown algorithm beside a matching
        // "sha-256" does no harm, but if all of them are unknown the m-line fails.
        bool matched = false, known = false;
        for (const Fingerprint& fingerprint : fingerprints) {
            const QString digest = digestOf(certificate.get(), fingerprint.algorithm);
            known |= !digest.isEmpty();
            matched |= !digest.isEmpty() && digest == fingerprint.digest;
        }
        if (!known)
            return QStringLiteral("the remote description names no fingerprint algorithm this side knows");
        if (!matched)
            return QStringLiteral("the peer's DTLS certificate does not match the remote description's fingerprint");
    }
    // Without this test a description that names no fingerprint would skip every m-line and return
    // the empty string, which means a match.
    if (!named)
        return QStringLiteral("the remote description names no fingerprint");
    return {};
}

} // namespace nidora::media
