#pragma once

#include "platform/clock.h"

#include <QDateTime>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

namespace nidora::pairing {

// What a viewer said of itself in its "hello"; a viewer that says nothing in time is a plain
// peer named "Unknown device".
struct ViewerHello
{
    QString name;
    bool speaksPairing = false;
    std::optional<QString> pairId;

    static ViewerHello unknownDevice();
};

enum class AdmissionState { awaitingHello, asking, admitted };

struct ViewerAdmission
{
    QString peerId;
    AdmissionState state = AdmissionState::awaitingHello;
    ViewerHello hello;
    QDateTime since; // when the hello wait or the question began
    // Let in by a pair it must prove on this connection.
    std::optional<QString> rememberedPairId;
};

// Which viewers of a camera station are let in: remembered pairs at once, others by the open
// setting or a person's answer. Timed steps compare the injected clock and are collected by
// takeDue(), which the station calls on a short tick.
class ViewerAdmissions
{
public:
    struct Timings
    {
        std::chrono::milliseconds helloWait{3000};
        std::chrono::milliseconds answerLimit{60000};
    };
    enum class Action { none, offer, ask };
    struct Due
    {
        std::vector<std::pair<QString, Action>> decided; // viewers whose hello never came
        std::vector<QString> expired; // questions nobody answered in time
    };

    ViewerAdmissions(Clock clock, Timings timings, std::function<bool(const QString& pairId)> isRemembered,
                     std::function<bool()> letEveryoneIn);

    // A viewer joined or re-joined: offer again only to one already let in.
    Action onReady(const QString& peerId);
    Action onHello(const QString& peerId, ViewerHello hello);
    Due takeDue();
    // The person's answer; false when that viewer was not being asked about.
    bool allow(const QString& peerId);
    bool deny(const QString& peerId);

    const ViewerAdmission* find(const QString& peerId) const;
    bool isAdmitted(const QString& peerId) const;
    // Viewers being asked about, the oldest question first.
    std::vector<ViewerAdmission> asking() const;
    void remove(const QString& peerId);
    // The viewer stored the pair just made with it: forgetting that pair ends this viewer too.
    void markPaired(const QString& peerId, const QString& pairId);
    // The viewers let in by this pair, which are let in no longer.
    std::vector<QString> removePair(const QString& pairId);
    void clear() { m_viewers.clear(); }

private:
    Action decide(ViewerAdmission& viewer);
    ViewerAdmission* entry(const QString& peerId);

    Clock m_clock;
    Timings m_timings;
    std::function<bool(const QString&)> m_isRemembered;
    std::function<bool()> m_letEveryoneIn;
    std::vector<ViewerAdmission> m_viewers;
};

} // namespace nidora::pairing
