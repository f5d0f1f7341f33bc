#pragma once

#include "services/pairing/camera_pairs.h"
#include "services/pairing/pairing_crypto.h"

#include <QString>

#include <optional>
#include <vector>

namespace nidora::pairing {

// One side's messages on the pairing channel of one connection, from the channel's opening:
// proofs both ways where a pair is held, otherwise the station's new pair and the viewer's
// acknowledgement. Knows nothing of channels or timers: the caller sends `send`, acts on the
// outcome and reports the time limit.
class PairingExchange
{
public:
    enum class Outcome {
        waiting, // nothing decided yet
        verified, // the peer proved the pair
        paired, // a new pair was made (station: acknowledged; viewer: received and to be stored)
        failed, // wrong proof, none in time, or a pair offered where a proof was due
        notVerified, // the peer never took part: a plain-protocol peer
    };
    struct Step
    {
        Outcome outcome = Outcome::waiting;
        std::vector<QString> send;
        std::optional<CameraPair> newPair; // with `paired`
        QString failure; // with `failed`, for the log
    };

    // `held`: the pair this side holds with the peer. `offerPair` (station): make a new pair
    // when none is held, as the person or the open setting let a pairing viewer in. A viewer
    // holding a pair for a station that did not recognise it (`repairing`: the station asked a
    // person) takes a new pair in place of a proof.
    PairingExchange(ProofRole ownRole, std::optional<CameraPair> held, bool offerPair, bool repairing = false);

    // The channel opened on a connection with this identity (again after a rebuilt transport:
    // everything is proved afresh). Messages that came first are taken now.
    Step open(const ConnectionIdentity& connection);
    Step receive(const QString& text);
    // The time for the peer's part ran out.
    Step timeUp();

    // The outcome so far; the peer's part is due while this is `waiting`.
    Outcome outcome() const { return m_outcome; }
    const std::optional<CameraPair>& held() const { return m_held; }

private:
    Step decided(Outcome outcome, QString failure = {});
    ProofRole peerRole() const;
    QString ownProof() const;
    bool provedWith(const QString& proof, const CameraPair& pair) const;

    ProofRole m_ownRole;
    std::optional<CameraPair> m_held;
    bool m_offerPair;
    bool m_repairing;
    std::optional<ConnectionIdentity> m_connection;
    std::optional<CameraPair> m_offered; // station: sent, not yet acknowledged
    std::optional<CameraPair> m_received; // viewer: the pair the station made on this connection
    std::vector<QString> m_early; // received before this side saw the channel open
    Outcome m_outcome = Outcome::waiting;
};

} // namespace nidora::pairing
