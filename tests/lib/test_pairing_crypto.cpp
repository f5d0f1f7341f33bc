// Pair ids, secrets, proofs and comparison codes, against vectors computed outside this code
// (tests/fixtures/pairing_vectors.json, shared with the web app's tests).

#include "services/pairing/pairing_crypto.h"

#include <nlohmann/json.hpp>

#include <QFile>
#include <QTest>

using namespace nidora::pairing;

namespace {

// Reads the file anew at every call. An unreadable file ends the whole run through qFatal(), since
// without vectors there is nothing to compare with.
nlohmann::json vectors()
{
    QFile file(QStringLiteral(NIDORA_PAIRING_VECTORS));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", NIDORA_PAIRING_VECTORS);
    return nlohmann::json::parse(file.readAll().toStdString());
}

// at() throws when the key is missing, so a misspelt field name stops the test instead of
// comparing with an empty string.
QString text(const nlohmann::json& value, const char* key)
{
    return QString::fromStdString(value.at(key).get<std::string>());
}

ConnectionIdentity identityOf(const nlohmann::json& vector)
{
    return ConnectionIdentity{text(vector, "stationPeerId"), text(vector, "viewerPeerId"),
                              text(vector, "stationFingerprint"), text(vector, "viewerFingerprint")};
}

} // namespace

class TestPairingCrypto : public QObject
{
    Q_OBJECT

private slots:
    void proofsAndCodesMatchTheVectors_data()
    {
        QTest::addColumn<int>("index");
        const auto cases = vectors().at("cases");
        // An empty list would give no rows, and no proof or code would ever be compared.
        QVERIFY(!cases.empty());
        for (int i = 0; i < int(cases.size()); ++i)
            QTest::addRow("case %d", i) << i;
    }
    void proofsAndCodesMatchTheVectors()
    {
        QFETCH(int, index);
        const auto vector = vectors().at("cases").at(size_t(index));
        // The expected length is passed along: a secret that does not decode to exactly
        // pairSecretBytes yields no value.
        const auto secret = fromBase64Url(text(vector, "secret"), pairSecretBytes);
        QVERIFY(secret);
        const ConnectionIdentity connection = identityOf(vector);
        // Secret and connection are the same for both proofs and only the role differs, yet each
        // role has its own expected text.
        QCOMPARE(pairProof(*secret, ProofRole::station, connection), text(vector, "stationProof"));
        QCOMPARE(pairProof(*secret, ProofRole::viewer, connection), text(vector, "viewerProof"));
        // The code comes from the two fingerprints alone; neither the secret nor the peer ids go
        // into it.
        QCOMPARE(comparisonCode(connection.stationFingerprint, connection.viewerFingerprint),
                 text(vector, "comparisonCode"));
    }

    // A proof is bound to everything of its connection: changing any one part changes it.
    void aProofDoesNotCarryOverToAnotherConnection()
    {
        const auto vector = vectors().at("cases").at(0);
        const QByteArray secret = *fromBase64Url(text(vector, "secret"), pairSecretBytes);
        const ConnectionIdentity original = identityOf(vector);
        const QString proof = pairProof(secret, ProofRole::viewer, original);
        // Each entry alters one thing in a fresh copy. Setting the first character to '0' changes
        // something only while that fingerprint does not begin with '0' already, so a new first
        // vector has to respect that. The swap keeps both values and shows that it matters which
        // side each belongs to.
        const std::vector<std::function<void(ConnectionIdentity&)>> changes{
            [](auto& c) { c.stationPeerId += QLatin1Char('x'); },
            [](auto& c) { c.viewerPeerId += QLatin1Char('x'); },
            [](auto& c) { c.stationFingerprint[0] = QLatin1Char('0'); },
            [](auto& c) { c.viewerFingerprint[0] = QLatin1Char('0'); },
            [](auto& c) { std::swap(c.stationFingerprint, c.viewerFingerprint); },
        };
        for (const auto& change : changes) {
            ConnectionIdentity other = original;
            change(other);
            QVERIFY(!proofMatches(pairProof(secret, ProofRole::viewer, other), proof));
        }
        // The role is bound too: a station's proof for the same connection cannot stand in for the
        // viewer's.
        QVERIFY(!proofMatches(pairProof(secret, ProofRole::station, original), proof));
        QByteArray otherSecret = secret;
        // Flips the lowest bit of the first byte, the smallest possible change to a secret.
        otherSecret[0] = char(otherSecret[0] ^ 1);
        QVERIFY(!proofMatches(pairProof(otherSecret, ProofRole::viewer, original), proof));
        QVERIFY(proofMatches(proof, proof));
        // Equal but empty must not match, or two missing proofs would count as a successful check.
        QVERIFY(!proofMatches(QString(), QString()));
        // The beginning of the right proof is not enough; the whole text has to agree.
        QVERIFY(!proofMatches(proof.left(63), proof));
    }

    void freshIdsAndSecretsAreRandomAndWellFormed()
    {
        const QString a = newPairId();
        const QString b = newPairId();
        QCOMPARE(a.size(), 22);
        QVERIFY(isPairId(a));
        QVERIFY(a != b);
        const QByteArray secret = newPairSecret();
        QCOMPARE(secret.size(), 32);
        // 32 bytes are 256 bits at 6 bits a character: 42 full characters and one partly used, 43
        // without padding.
        QCOMPARE(toBase64Url(secret).size(), 43);
        QCOMPARE(fromBase64Url(toBase64Url(secret), pairSecretBytes), std::optional<QByteArray>(secret));
        QVERIFY(secret != newPairSecret());
    }

    void base64UrlRefusesWhatIsNotExactlyOurs_data()
    {
        QTest::addColumn<QString>("input");
        // 16 bytes are 128 bits, which take 22 characters; the last one carries 2 bits of data and
        // 4 unused ones. For bytes of 0x7f the text ends in "fw".
        const QString good = toBase64Url(QByteArray(16, '\x7f'));
        QTest::newRow("padded") << good + QStringLiteral("==");
        // '+' belongs to standard base64; the URL form writes '-' for the same value.
        QTest::newRow("standard alphabet") << QString(good).replace(0, 1, QLatin1Char('+'));
        QTest::newRow("one short") << good.left(21);
        QTest::newRow("one long") << good + QLatin1Char('A');
        // 'w' is 48 (110000) and 'x' is 49 (110001). They differ only in an unused bit, so a
        // lenient decoder would give the same 16 bytes for two different texts.
        QTest::newRow("stray bits") << good.left(21) + QLatin1Char('x'); // last char carries unused bits
        QTest::newRow("empty") << QString();
        // Still 22 characters long, so a check of the length alone would not catch it.
        QTest::newRow("whitespace") << good.left(21) + QLatin1Char(' ');
    }
    void base64UrlRefusesWhatIsNotExactlyOurs()
    {
        QFETCH(QString, input);
        QVERIFY(!fromBase64Url(input, 16));
    }

    void comparisonCodesAreSpacedInThree()
    {
        // The zeros in front belong to the code, which is why it is handled as text.
        QCOMPARE(spacedCode(QStringLiteral("008221")), QStringLiteral("008 221"));
        QCOMPARE(spacedCode(QString()), QString());
    }

    void fingerprintIsReadFromTheDescription_data()
    {
        QTest::addColumn<QString>("sdp");
        QTest::addColumn<QString>("expected");
        const QString fp = QStringLiteral("AB:CD:EF:01");
        QTest::newRow("session level") << QStringLiteral("v=0\r\na=fingerprint:sha-256 AB:CD:EF:01\r\nm=video 9\r\n") << fp;
        // Hex digits are brought to upper case, so the same certificate gives the same text
        // whichever way the description writes it.
        QTest::newRow("lowercase hex") << QStringLiteral("v=0\r\na=fingerprint:sha-256 ab:cd:ef:01\r\n") << fp;
        // The search has to go on past a fingerprint of another hash instead of taking the first
        // one or giving up.
        QTest::newRow("other hash first")
            << QStringLiteral("a=fingerprint:sha-1 11:22\r\na=fingerprint:sha-256 AB:CD:EF:01\r\n") << fp;
        QTest::newRow("none") << QStringLiteral("v=0\r\na=fingerprint:sha-1 11:22\r\n") << QString();
    }
    void fingerprintIsReadFromTheDescription()
    {
        QFETCH(QString, sdp);
        QFETCH(QString, expected);
        // No sha-256 line gives no value, which value_or() turns into the empty text of the "none"
        // row.
        QCOMPARE(sha256Fingerprint(sdp).value_or(QString()), expected);
    }
};

QTEST_GUILESS_MAIN(TestPairingCrypto)
#include "test_pairing_crypto.moc"
