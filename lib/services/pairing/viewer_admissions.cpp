/*
 * Holds one entry per connected viewer and moves it from awaiting its hello to asking or admitted.
 * onReady() and onHello() create entries, and decide() picks the outcome once a hello has come or
 * takeDue() has stopped waiting for it. A person's answer arrives through allow() or deny(). The
 * returned actions tell the caller what to do next; nothing is sent from here.
 */
#include "services/pairing/viewer_admissions.h"

#include <algorithm>

namespace nidora::pairing {

ViewerHello ViewerHello::unknownDevice()
{
    return ViewerHello{QStringLiteral("Unknown device"), false, std::nullopt};
}

ViewerAdmissions::ViewerAdmissions(Clock clock, Timings timings, std::function<bool(const QString&)> isRemembered,
                                   std::function<bool()> letEveryoneIn)
    : m_clock(std::move(clock))
    , m_timings(timings)
    , m_isRemembered(std::move(isRemembered))
    , m_letEveryoneIn(std::move(letEveryoneIn))
{
}

// The pointer refers into the vector, so it is good only until an entry is added or removed.
ViewerAdmission* ViewerAdmissions::entry(const QString& peerId)
{
    const auto it = std::find_if(m_viewers.begin(), m_viewers.end(), [&](const auto& v) { return v.peerId == peerId; });
    return it == m_viewers.end() ? nullptr : &*it;
}

const ViewerAdmission* ViewerAdmissions::find(const QString& peerId) const
{
    return const_cast<ViewerAdmissions*>(this)->entry(peerId);
}

bool ViewerAdmissions::isAdmitted(const QString& peerId) const
{
    const ViewerAdmission* viewer = find(peerId);
    return viewer && viewer->state == AdmissionState::admitted;
}

// The order matters: a remembered pair is tested before the open setting, so its id is recorded
// and removePair() can find this viewer later.
ViewerAdmissions::Action ViewerAdmissions::decide(ViewerAdmission& viewer)
{
    if (viewer.hello.pairId && m_isRemembered(*viewer.hello.pairId)) {
        viewer.state = AdmissionState::admitted;
        viewer.rememberedPairId = viewer.hello.pairId;
        return Action::offer;
    }
    // A viewer let in by the open setting or by a person carries no pair until markPaired() gives
    // it one.
    viewer.rememberedPairId.reset();
    if (m_letEveryoneIn()) {
        viewer.state = AdmissionState::admitted;
        return Action::offer;
    }
    viewer.state = AdmissionState::asking;
    // Restarts the clock: the answer limit counts from the question, not from the time the viewer
    // joined.
    viewer.since = m_clock();
    return Action::ask;
}

ViewerAdmissions::Action ViewerAdmissions::onReady(const QString& peerId)
{
    // A viewer still waiting or being asked about gets no action, so re-joining neither repeats
    // the question nor extends its time.
    if (ViewerAdmission* viewer = entry(peerId))
        return viewer->state == AdmissionState::admitted ? Action::offer : Action::none;
    m_viewers.push_back(ViewerAdmission{peerId, AdmissionState::awaitingHello, {}, m_clock(), std::nullopt});
    return Action::none;
}

ViewerAdmissions::Action ViewerAdmissions::onHello(const QString& peerId, ViewerHello hello)
{
    ViewerAdmission* viewer = entry(peerId);
    if (!viewer) {
        // A hello may come before any "ready"; the entry is then made here and decided at once.
        m_viewers.push_back(ViewerAdmission{peerId, AdmissionState::awaitingHello, {}, m_clock(), std::nullopt});
        viewer = &m_viewers.back();
    } else if (viewer->state != AdmissionState::awaitingHello) {
        // Asked once already, or let in: its re-joins are handled by their "ready".
        return Action::none;
    }
    viewer->hello = std::move(hello);
    return decide(*viewer);
}

ViewerAdmissions::Due ViewerAdmissions::takeDue()
{
    Due due;
    const QDateTime now = m_clock();
    for (auto& viewer : m_viewers) {
        const qint64 waited = viewer.since.msecsTo(now);
        // With the default timings, a viewer silent for 3000 ms is decided as an unknown device.
        // If that leads to a question, its 60000 ms start now, so it cannot expire in this same
        // pass.
        if (viewer.state == AdmissionState::awaitingHello && waited >= m_timings.helloWait.count()) {
            viewer.hello = ViewerHello::unknownDevice();
            due.decided.emplace_back(viewer.peerId, decide(viewer));
        } else if (viewer.state == AdmissionState::asking && waited >= m_timings.answerLimit.count()) {
            due.expired.push_back(viewer.peerId);
        }
    }
    // Removal waits until the loop is over, since erasing inside it would invalidate the
    // iteration. The ids are copies, so they outlive the entries they came from.
    for (const QString& peerId : due.expired)
        remove(peerId);
    return due;
}

bool ViewerAdmissions::allow(const QString& peerId)
{
    ViewerAdmission* viewer = entry(peerId);
    // Only an open question can be answered: a late click after expiry, or a second one, returns
    // false and changes nothing.
    if (!viewer || viewer->state != AdmissionState::asking)
        return false;
    viewer->state = AdmissionState::admitted;
    return true;
}

bool ViewerAdmissions::deny(const QString& peerId)
{
    const ViewerAdmission* viewer = find(peerId);
    if (!viewer || viewer->state != AdmissionState::asking)
        return false;
    // Forgotten, so only a new attempt by a person on the viewer asks again.
    remove(peerId);
    return true;
}

std::vector<ViewerAdmission> ViewerAdmissions::asking() const
{
    std::vector<ViewerAdmission> pending;
    std::copy_if(m_viewers.begin(), m_viewers.end(), std::back_inserter(pending),
                 [](const auto& v) { return v.state == AdmissionState::asking; });
    std::stable_sort(pending.begin(), pending.end(), [](const auto& a, const auto& b) { return a.since < b.since; });
    return pending;
}

void ViewerAdmissions::remove(const QString& peerId)
{
    std::erase_if(m_viewers, [&](const auto& v) { return v.peerId == peerId; });
}

void ViewerAdmissions::markPaired(const QString& peerId, const QString& pairId)
{
    // Leaves the state as it is. An unknown peer is ignored, as it may have gone in the meantime.
    if (ViewerAdmission* viewer = entry(peerId))
        viewer->rememberedPairId = pairId;
}

std::vector<QString> ViewerAdmissions::removePair(const QString& pairId)
{
    std::vector<QString> peers;
    for (const auto& viewer : m_viewers) {
        if (viewer.rememberedPairId == pairId)
            peers.push_back(viewer.peerId);
    }
    // The ids were copied first, so the returned list stays valid after the entries are erased.
    for (const QString& peerId : peers)
        remove(peerId);
    return peers;
}

} // namespace nidora::pairing
