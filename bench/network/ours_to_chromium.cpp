// Our engine's station → Chromium's viewer under the same 10 % UDP loss: our connection in this
// process sends the high preset, chromium_viewer.mjs receives it in a page on the same loopback
// and measures the stalls as Chromium → Chromium does; the loss starts once its frames flow.

#include "chromium_pair.h"
#include "loopback_pair.h"
#include "udp_loss_on_loopback.h"

namespace nidora::bench::network {

namespace {

using namespace nidora::media;
using namespace nidora::media::testing;

// Negotiates a call with a node child process by exchanging JSON objects, one per line, and then
// waits for the stall figures the child reports. The offer goes out first, candidates cross in
// both directions, and the child's "ready" line ends the setup. Only then does the loss begin,
// followed by the "go" message. Candidates that turn up too early on either side wait in a list
// until the description they depend on has been sent or applied.
constexpr int kLossPercent = 10;
constexpr int kSeconds = 60;

// dump() without an indent escapes line breaks inside strings, so an SDP of many lines still
// travels as one line and the added newline ends the message.
void send(QProcess& script, const Json& message)
{
    script.write(QByteArray::fromStdString(message.dump() + "\n"));
}

// The outer "candidate" key names the kind of message and the inner object holds the fields. An
// absent line index is sent as 0.
Json candidateJson(const RtcIceCandidate& c)
{
    return Json{{"candidate", Json{{"candidate", c.candidate.toStdString()},
                                   {"sdpMid", c.sdpMid.toStdString()},
                                   {"sdpMLineIndex", c.sdpMLineIndex.value_or(0)}}}};
}

// Takes the inner object, already unwrapped. Missing strings become empty, and an index that is
// missing or not a number stays unset instead of turning into 0.
RtcIceCandidate candidateOf(const Json& c)
{
    return RtcIceCandidate{QString::fromStdString(c.value("candidate", "")), QString::fromStdString(c.value("sdpMid", "")),
                           c.contains("sdpMLineIndex") && c["sdpMLineIndex"].is_number() ? std::optional<int>(c["sdpMLineIndex"].get<int>())
                                                                                          : std::nullopt};
}

} // namespace

QCoro::Task<bool> oursToChromiumLoss(const Printer& print)
{
    Json figure{{"name", "loss_10pct_stalls"}, {"peers", "ours -> Chromium"}, {"loss_percent", kLossPercent}, {"seconds", kSeconds}};
    MediaEngineOptions options = loopbackOptions();
    GstMediaEngine engine(options);
    const QVariantMap configuration = loopbackConfiguration();
    const auto pc = co_await engine.createPeerConnection(configuration);
    QProcess script;
    // The child's error output goes straight to ours, which keeps its standard output for the JSON
    // lines.
    script.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    script.start(QStringLiteral("node"), {QStringLiteral(NIDORA_SOURCE_DIR "/bench/network/chromium_viewer.mjs"), QString::number(kSeconds)});
    // Our candidates wait for the offer to be on its way; Chromium's for its answer to be applied.
    bool offerSent = false, answerApplied = false;
    QList<RtcIceCandidate> ours, theirs;
    // Connected before setLocalDescription, which sets off the gathering of candidates. With
    // script as the context object the handler runs in that object's thread, so the flag and the
    // list need no lock.
    QObject::connect(pc.get(), &RtcPeerConnection::iceCandidate, &script, [&](RtcIceCandidate c) {
        if (offerSent)
            send(script, candidateJson(c));
        else
            ours << c;
    });
    const QVariantMap capture{{"audio", true},
                              {"video", QVariantMap{{"width", 1280}, {"height", 720}, {"frameRate", QVariantMap{{"ideal", 24}, {"max", 24}}}}}};
    const auto local = co_await engine.getUserMedia(capture);
    for (const auto& t : local->getTracks())
        pc->addTrack(t, local);
    const QVariantMap constraints = offerConstraints();
    const RtcSessionDescription offer = co_await pc->createOffer(constraints);
    co_await pc->setLocalDescription(offer);
    send(script, Json{{"offer", offer.sdp.toStdString()}});
    // Nothing suspends between sending the offer and the end of this flush, so no new candidate
    // can slip in between: earlier ones are in the list, later ones go out directly.
    offerSent = true;
    for (const auto& c : ours)
        send(script, candidateJson(c));
    bool ready = false;
    while (!ready) {
        // The 90 s limit applies to each line, not to the whole setup; a result that is no object
        // ends the wait with ready still false.
        const Json line = co_await nextLine(script, 90000);
        if (!line.is_object())
            break;
        if (line.contains("answer")) {
            const RtcSessionDescription answer{QString::fromStdString(line["answer"].get<std::string>()), QStringLiteral("answer")};
            co_await pc->setRemoteDescription(answer);
            // Set only once the answer has been applied, because a candidate cannot be added to a
            // connection without a remote description.
            answerApplied = true;
            // Only this loop appends to the list, so it cannot change while an addIceCandidate is
            // awaited.
            for (const auto& c : theirs)
                co_await pc->addIceCandidate(c);
            theirs.clear();
        } else if (line.contains("candidate")) {
            const RtcIceCandidate c = candidateOf(line["candidate"]);
            if (answerApplied)
                co_await pc->addIceCandidate(c);
            else
                theirs << c;
        }
        ready = line.value("ready", false);
    }
    if (!ready) {
        figure["error"] = "Chromium showed no picture of ours (is /usr/bin/chromium installed and web/node_modules set up?)";
        print(figure);
        finish(script);
        co_return false;
    }
    UdpLossOnLoopback loss(kLossPercent);
    send(script, Json{{"go", true}});
    Json measured;
    // Lines without the stall count are passed over, each with up to (60 + 60) * 1000 = 120000 ms
    // to arrive. If the loss could not be set up the loop is skipped, and its error goes to
    // printLossFigure with measured still null.
    while (loss.error.isEmpty() && !measured.contains("stalls_over_200ms")) {
        measured = co_await nextLine(script, (kSeconds + 60) * 1000);
        if (!measured.is_object())
            break;
    }
    finish(script);
    co_await pc->close();
    co_return printLossFigure(print, figure, measured, loss.error);
}

} // namespace nidora::bench::network
