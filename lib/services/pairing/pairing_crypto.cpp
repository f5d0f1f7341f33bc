/*
 * Supplies the random values, encodings, proofs and comparison codes that pairing is built on.
 * Both sides compute a proof from the same secret and connection identity, and the receiver
 * compares texts instead of decoding them. The functions keep no state between calls apart from
 * their compiled patterns.
 */
#include "services/pairing/pairing_crypto.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <openssl/crypto.h>

namespace nidora::pairing {

namespace {

QByteArray randomBytes(int count)
{
    QByteArray bytes(count, Qt::Uninitialized);
    QRandomGenerator::system()->generate(bytes.begin(), bytes.end());
    return bytes;
}

QString roleName(ProofRole role)
{
    return role == ProofRole::station ? QStringLiteral("station") : QStringLiteral("viewer");
}

} // namespace

QString toBase64Url(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

std::optional<QByteArray> fromBase64Url(const QString& text, int expectedBytes)
{
    // Checked on the text itself, before toLatin1 could turn foreign characters into others.
    static const QRegularExpression alphabet(QStringLiteral("^[A-Za-z0-9_-]*$"));
    if (!alphabet.match(text).hasMatch())
        return std::nullopt;
    const auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::Base64UrlEncoding
                                                                             | QByteArray::AbortOnBase64DecodingErrors);
    // The length check also refuses non-canonical spellings with stray trailing bits.
    if (!decoded || decoded.decoded.size() != expectedBytes || toBase64Url(decoded.decoded) != text)
        return std::nullopt;
    return decoded.decoded;
}

bool isPairId(const QString& text)
{
    // 16 bytes make 22 characters; other lengths are refused.
    return fromBase64Url(text, pairIdBytes).has_value();
}

QString newPairId()
{
    return toBase64Url(randomBytes(pairIdBytes));
}

QByteArray newPairSecret()
{
    return randomBytes(pairSecretBytes);
}

QString pairProof(const QByteArray& secret, ProofRole role, const ConnectionIdentity& connection)
{
    // The station's values come before the viewer's whichever side computes, so both get the same
    // text. The role line makes the two sides' proofs differ, so a proof sent back to its maker
    // does not match.
    const QString message = QStringLiteral("nidora-pair-proof-v1\n") + roleName(role) + QLatin1Char('\n')
                            + connection.stationPeerId + QLatin1Char('\n') + connection.viewerPeerId + QLatin1Char('\n')
                            + connection.stationFingerprint + QLatin1Char('\n') + connection.viewerFingerprint;
    return QString::fromLatin1(
        QMessageAuthenticationCode::hash(message.toUtf8(), secret, QCryptographicHash::Sha256).toHex());
}

bool proofMatches(const QString& received, const QString& expected)
{
    const QByteArray a = received.toLatin1();
    const QByteArray b = expected.toLatin1();
    // An empty expected proof matches nothing, not even an empty received one. Sizes are compared
    // first, as CRYPTO_memcmp reads the same count from both.
    return a.size() == b.size() && !b.isEmpty() && CRYPTO_memcmp(a.constData(), b.constData(), size_t(a.size())) == 0;
}

QString comparisonCode(const QString& stationFingerprint, const QString& viewerFingerprint)
{
    const QByteArray digest =
        QCryptographicHash::hash((stationFingerprint + QLatin1Char('\n') + viewerFingerprint).toUtf8(),
                                 QCryptographicHash::Sha256);
    // The first four digest bytes form a big-endian number whose last six decimal digits are the
    // code: 00 0F 42 47 is 1000007, which gives 7 and is padded to "000007".
    quint32 value = 0;
    for (int i = 0; i < 4; ++i)
        value = (value << 8) | quint8(digest[i]);
    return QStringLiteral("%1").arg(value % 1000000u, 6, 10, QLatin1Char('0'));
}

QString spacedCode(const QString& code)
{
    return code.size() == 6 ? code.left(3) + QLatin1Char(' ') + code.mid(3) : code;
}

std::optional<QString> sha256Fingerprint(const QString& sdp)
{
    // The trailing \s* takes in the carriage return that ends session description lines. The first
    // matching line counts, and uppercase makes differently written fingerprints equal.
    static const QRegularExpression line(QStringLiteral("^a=fingerprint:sha-256 ([0-9A-Fa-f:]+)\\s*$"),
                                         QRegularExpression::MultilineOption | QRegularExpression::CaseInsensitiveOption);
    const auto match = line.match(sdp);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1).toUpper();
}

} // namespace nidora::pairing
