/*
 * Runs one side of the pairing conversation as a state machine that returns what to send and what
 * was decided. Messages are held back until open() supplies the connection identity, since proofs
 * are computed over it. After that, receive() or timeUp() makes one decision, and later input is
 * ignored until the next open(). A pair made on the way becomes the held one, so a reopened
 * channel goes on with proofs.
 */
#include "services/pairing/pairing_exchange.h"

#include <nlohmann/json.hpp>

namespace nidora::pairing {

using Json = nlohmann::ordered_json;

namespace {

QString text(const Json& message)
{
    return QString::fromStdString(message.dump());
}

// A missing field and one that is not a string both read as nothing, so callers need no type
// checks.
std::optional<QString> field(const Json& message, const char* key)
{
    const auto it = message.find(key);
    if (it == message.end() || !it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

// 64 characters is the hex length of a 32-byte SHA-256 result.
bool isProofText(const QString& proof)
{
    return proof.size() == 64
           && std::all_of(proof.begin(), proof.end(), [](QChar c) { return c.isDigit() || (c >= u'a' && c <= u'f'); });
}

} // namespace

PairingExchange::PairingExchange(ProofRole ownRole, std::optional<CameraPair> held, bool offerPair, bool repairing)
    : m_ownRole(ownRole)
    , m_held(std::move(held))
    , m_offerPair(offerPair && ownRole == ProofRole::station)
    , m_repairing(repairing)
{
}

ProofRole PairingExchange::peerRole() const
{
    return m_ownRole == ProofRole::station ? ProofRole::viewer : ProofRole::station;
}

// Records the outcome in the object as well as in the step; this is what makes receive() and
// timeUp() ignore everything after a decision.
PairingExchange::Step PairingExchange::decided(Outcome outcome, QString failure)
{
    m_outcome = outcome;
    Step step;
    step.outcome = outcome;
    step.failure = std::move(failure);
    return step;
}

PairingExchange::Step PairingExchange::open(const ConnectionIdentity& connection)
{
    // Both must be set before the early messages are replayed: without a connection receive()
    // would queue them again, and with an old outcome it would drop them.
    m_connection = connection;
    m_outcome = Outcome::waiting;
    Step step;
    if (m_held) {
        step.send.push_back(ownProof());
    } else if (m_offerPair) {
        // Offered on this connection before (its transport was rebuilt since) and perhaps already
        // kept by the viewer: the same pair again, so both sides end up with one.
        if (!m_offered)
            m_offered = CameraPair{newPairId(), newPairSecret()};
        step.send.push_back(text(Json{{"type", "pair"},
                                      {"pairId", m_offered->pairId.toStdString()},
                                      {"secret", toBase64Url(m_offered->secret).toStdString()}}));
    }
    // This side's opening message stays first in the list and the replies follow. Only a decided
    // step overwrites the result, so messages ignored after the decision do not reset it to
    // waiting.
    for (const QString& early : std::exchange(m_early, {})) {
        Step taken = receive(early);
        if (taken.outcome != Outcome::waiting) {
            step.outcome = taken.outcome;
            step.newPair = taken.newPair;
            step.failure = taken.failure;
        }
        step.send.insert(step.send.end(), taken.send.begin(), taken.send.end());
    }
    return step;
}

PairingExchange::Step PairingExchange::receive(const QString& received)
{
    if (!m_connection) {
        // Bounds what a peer can make this side hold before the channel opens; a ninth message is
        // dropped.
        constexpr size_t maxEarly = 8;
        if (m_early.size() < maxEarly)
            m_early.push_back(received);
        return {};
    }
    if (m_outcome != Outcome::waiting)
        return {};
    Json message;
    try {
        message = Json::parse(received.toStdString());
    } catch (const Json::exception&) {
        // Text that does not parse is ignored and the exchange keeps waiting, so the time limit
        // still decides.
        return {};
    }
    if (!message.is_object())
        return {};
    const QString type = field(message, "type").value_or(QString());
    // With a held pair the first proof settles it either way: a missing or malformed proof field
    // counts as wrong and is not given a second try.
    if (type == QLatin1String("proof") && m_held) {
        if (provedWith(field(message, "proof").value_or(QString()), *m_held))
            return decided(Outcome::verified);
        return decided(Outcome::failed, QStringLiteral("wrong proof"));
    }
    // The viewer kept the pair offered on this connection, but its acknowledgement was lost with
    // the transport: its proof with that pair acknowledges it, and it waits for ours.
    if (type == QLatin1String("proof") && m_offered && provedWith(field(message, "proof").value_or(QString()), *m_offered)) {
        Step step = decided(Outcome::paired);
        step.newPair = m_offered;
        // The offered pair has to become the held one before ownProof(), which reads the secret
        // from m_held.
        m_held = std::exchange(m_offered, std::nullopt);
        step.send.push_back(ownProof());
        return step;
    }
    if (type == QLatin1String("pair") && m_ownRole == ProofRole::viewer) {
        const auto pairId = field(message, "pairId");
        const auto secret = fromBase64Url(field(message, "secret").value_or(QString()), pairSecretBytes);
        // The pair received on this connection, offered again after a rebuilt transport, is no new one.
        const bool again = m_received && pairId == m_received->pairId && secret == m_received->secret;
        // Stands before the format check, so a viewer that expects a proof fails on a malformed
        // pair too; elsewhere a malformed pair is merely ignored.
        if (m_held && !m_repairing && !again)
            return decided(Outcome::failed, QStringLiteral("a new pair offered where a proof was due"));
        if (!pairId || !isPairId(*pairId) || !secret)
            return {};
        // Remembered apart from m_held, to recognise the same offer when the station repeats it
        // after a reopening.
        m_received = CameraPair{*pairId, *secret};
        Step step = decided(Outcome::paired);
        step.newPair = CameraPair{*pairId, *secret};
        m_held = step.newPair;
        step.send.push_back(text(Json{{"type", "paired"}, {"pairId", pairId->toStdString()}}));
        return step;
    }
    // The id must be that of the offered pair; an acknowledgement for another one changes nothing.
    if (type == QLatin1String("paired") && m_offered && field(message, "pairId") == m_offered->pairId) {
        Step step = decided(Outcome::paired);
        step.newPair = m_offered;
        m_held = std::exchange(m_offered, std::nullopt);
        return step;
    }
    return {};
}

// Needs a held pair and an opened connection; both are dereferenced unchecked.
QString PairingExchange::ownProof() const
{
    const QString proof = pairProof(m_held->secret, m_ownRole, *m_connection);
    return text(Json{{"type", "proof"}, {"proof", proof.toStdString()}});
}

bool PairingExchange::provedWith(const QString& proof, const CameraPair& pair) const
{
    // Computed with the peer's role, so this side's own proof echoed back is refused.
    return isProofText(proof) && proofMatches(proof, pairProof(pair.secret, peerRole(), *m_connection));
}

PairingExchange::Step PairingExchange::timeUp()
{
    if (m_outcome != Outcome::waiting)
        return {};
    // Silence from a peer whose pair is held is a failure. Without one, an unanswered offer
    // included, the peer merely stays unverified.
    if (m_held)
        return decided(Outcome::failed, QStringLiteral("no proof in time"));
    return decided(Outcome::notVerified);
}

} // namespace nidora::pairing
