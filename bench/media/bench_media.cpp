// Media engine benchmarks on loopback; one JSON line per figure.
//   offer_to_first_frame_ms  create-offer to the first decoded frame, median of 10 (warm certificate)
//   glass_to_glass_ms        1280x720 at 24 fps: capture (frame counter drawn in) to the frame
//                            reaching the receiving renderer, p50 and p90
//   station_cpu              CPU of the station process with 1 and with 4 viewers of equal quality
//                            (viewers run in a child process so their decoding is not counted),
//                            with how many viewers were connected over the measurement; the run
//                            fails (exit status 1) when any was not, and the ratio is left out

#include "media/frame_stamp.h"
#include "media/gst_media_engine.h"
#include "media/media_stream.h"
#include "media/rtc_peer_connection.h"
#include "media/rtc_rtp_sender.h"
#include "media/video_renderer.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSocketNotifier>
#include <QTextStream>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>

using namespace nidora::media;
using namespace std::chrono_literals;

namespace {

MediaEngineOptions benchOptions()
{
    MediaEngineOptions o;
    o.iceLocalAddresses = {QStringLiteral("127.0.0.1")};
    o.playRemoteAudio = false;
    o.jitterBufferLatencyMs = 30;
    return o;
}

// With no ICE servers listed there is no STUN or TURN to ask, so the connections rely on their
// local loopback candidates.
QVariantMap configuration()
{
    return {{"iceServers", QVariantList{}}, {"iceTransportPolicy", "all"}, {"sdpSemantics", "unified-plan"}};
}

// The offering side asks to receive audio and video as well, although the viewers here add no
// tracks of their own.
QVariantMap offerConstraints()
{
    return {{"mandatory", QVariantMap{{"OfferToReceiveAudio", true}, {"OfferToReceiveVideo", true}}}};
}

QVariantMap highCapture()
{
    return {{"audio", true},
            {"video", QVariantMap{{"width", QVariantMap{{"ideal", 1280}}},
                                  {"height", QVariantMap{{"ideal", 720}}},
                                  {"frameRate", QVariantMap{{"ideal", 24}, {"max", 24}}}}}};
}

// Takes the sender's current parameters by value and replaces only the list of encodings, so the
// other fields go back to setParameters as they were read. The single encoding is full size, 24
// fps and at most 2.2 Mbit/s, the same for each viewer, which keeps the 1-viewer and 4-viewer runs
// comparable.
RtcRtpParameters highPreset(RtcRtpParameters p)
{
    RtcRtpEncodingParameters e;
    e.maxBitrate = 2200000;
    e.maxFramerate = 24;
    e.scaleResolutionDownBy = 1.0;
    e.numTemporalLayers = 1;
    p.encodings = {e};
    return p;
}

QVariantMap smallCapture()
{
    return {{"audio", true}, {"video", QVariantMap{{"width", 640}, {"height", 360}, {"frameRate", 24}}}};
}

// One signalling message between the station and the viewer child. The id is the viewer's index
// and picks the connection on both sides; key names the field that carries the payload, "sdp" or
// "candidate".
QJsonObject message(int id, const QString& type, const QString& key, const QString& value)
{
    QJsonObject o;
    o["id"] = id;
    o["type"] = type;
    o[key] = value;
    return o;
}

// Only the candidate text and its media line index travel; an unset index is sent as 0. Both
// receiving ends rebuild the candidate with an empty middle field.
QJsonObject candidateMessage(int id, const RtcIceCandidate& c)
{
    QJsonObject o = message(id, "candidate", "candidate", c.candidate);
    o["mline"] = c.sdpMLineIndex.value_or(0);
    return o;
}

void emitJson(const QJsonObject& o)
{
    std::printf("%s\n", QJsonDocument(o).toJson(QJsonDocument::Compact).constData());
    std::fflush(stdout);
}

// Nearest rank on a sorted copy, so the caller's order is kept; an empty list gives -1. With 10
// samples, p = 0.5 gives int(4.5 + 0.5) = 5, the sixth smallest, p = 0.9 gives int(8.1 + 0.5) = 8,
// and p = 1.0 gives index 9, the maximum.
double percentile(QList<double> v, double p)
{
    if (v.isEmpty())
        return -1;
    std::sort(v.begin(), v.end());
    const int i = qBound(0, int(p * (v.size() - 1) + 0.5), int(v.size() - 1));
    return v[i];
}

// User plus system time of all threads of this process. RUSAGE_SELF leaves out child processes,
// which is why stationCpu puts the viewers in one.
double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Two connections in this process, candidates handed over directly.
struct Link {
    std::shared_ptr<RtcPeerConnection> offerer, answerer;
    // Candidates that appeared before the receiving side had its remote description; negotiate
    // drains them once it has.
    QList<RtcIceCandidate> toOfferer, toAnswerer;
};

// Passes each side's candidates to the other, or parks them in the link while the receiver has no
// remote description yet, since a candidate cannot be applied before that. The handlers hold the
// link by reference, so it must stay in place while either connection can still emit. Call this
// before negotiate, or early candidates are missed.
void wire(Link& link, QObject* context)
{
    QObject::connect(link.offerer.get(), &RtcPeerConnection::iceCandidate, context, [&link](RtcIceCandidate c) {
        if (link.answerer->remoteDescription()) {
            // Nobody awaits this task. A QCoro coroutine runs on after its Task object is gone, so
            // the signal handler returns without waiting for the candidate to be added.
            QCoro::Task<void> t = link.answerer->addIceCandidate(c);
        } else
            link.toAnswerer << c;
    });
    QObject::connect(link.answerer.get(), &RtcPeerConnection::iceCandidate, context, [&link](RtcIceCandidate c) {
        if (link.offerer->remoteDescription()) {
            QCoro::Task<void> t = link.offerer->addIceCandidate(c);
        } else
            link.toOfferer << c;
    });
}

// Runs the offer and answer exchange in the order the two state machines require. Each side's
// parked candidates are added right after its remote description is set; from then on the handlers
// from wire add new ones directly.
QCoro::Task<void> negotiate(Link& link)
{
    const auto offer = co_await link.offerer->createOffer(offerConstraints());
    co_await link.offerer->setLocalDescription(offer);
    co_await link.answerer->setRemoteDescription(offer);
    // The list is moved out before the loop because each co_await returns to the event loop, where
    // a handler could append to the list being walked.
    const QList<RtcIceCandidate> forAnswerer = std::exchange(link.toAnswerer, {});
    for (const auto& c : forAnswerer)
        co_await link.answerer->addIceCandidate(c);
    const auto answer = co_await link.answerer->createAnswer();
    co_await link.answerer->setLocalDescription(answer);
    co_await link.offerer->setRemoteDescription(answer);
    const QList<RtcIceCandidate> forOfferer = std::exchange(link.toOfferer, {});
    for (const auto& c : forOfferer)
        co_await link.offerer->addIceCandidate(c);
}

// The median is percentile at 0.5, which for ten rounds is the sixth smallest value. The target is
// printed beside the figures and not compared here.
void reportOfferToFirstFrame(const QList<double>& samples)
{
    emitJson({{"name", "offer_to_first_frame_ms"},
              {"median", percentile(samples, 0.5)},
              {"max", percentile(samples, 1.0)},
              {"samples", QJsonArray::fromVariantList(QVariantList(samples.begin(), samples.end()))},
              {"target", 300}});
}

// Ten rounds on the same two engines, each with a fresh pair of connections, so engine start-up
// stays out of the samples. The track handler keeps the answerer's video track, whose frame count
// then tells when the first frame has arrived.
QCoro::Task<void> offerToFirstFrame(GstMediaEngine& station, GstMediaEngine& viewer, std::shared_ptr<MediaStream> local)
{
    QObject context;
    QList<double> samples;
    for (int round = 0; round < 10; ++round) {
        Link link;
        link.offerer = co_await station.createPeerConnection(configuration());
        link.answerer = co_await viewer.createPeerConnection(configuration());
        wire(link, &context);
        std::shared_ptr<MediaStreamTrack> video;
        QObject::connect(link.answerer.get(), &RtcPeerConnection::track, &context,
                         [&video](std::shared_ptr<MediaStreamTrack> t, auto) {
                             if (t->kind() == "video")
                                 video = t;
                         });
        const auto tracks = local->getTracks();
        for (const auto& t : tracks)
            link.offerer->addTrack(t, local);
        // Started after both connections exist and the tracks are added, so a sample covers
        // negotiation, connecting, and the first frame's way through encoder and decoder.
        QElapsedTimer clock;
        clock.start();
        co_await negotiate(link);
        // Polling every 2 ms limits the resolution of a sample to about that. A round without a
        // frame is given up after 10 s.
        while ((!video || video->frameCount() == 0) && clock.elapsed() < 10000)
            co_await QCoro::sleepFor(2ms);
        // A round that timed out counts as 10000 ms instead of being left out, so it shows in the
        // maximum and pulls the median up.
        samples << (video && video->frameCount() > 0 ? double(clock.nsecsElapsed()) / 1e6 : 10000.0);
        co_await link.offerer->close();
        co_await link.answerer->close();
    }
    reportOfferToFirstFrame(samples);
}

void reportGlassToGlass(const QList<double>& latencies, int illegible)
{
    emitJson({{"name", "glass_to_glass_ms"},
              {"resolution", "1280x720"},
              {"fps", 24},
              {"p50", percentile(latencies, 0.5)},
              {"p90", percentile(latencies, 0.9)},
              {"frames", int(latencies.size())},
              {"illegible_frames", illegible},
              {"target_p50", 80}});
}

// Uses its own station engine, because stamping is an engine option and the other benchmarks run
// without it. Sender and receiver share this process, and the latency is the time a frame reaches
// the renderer minus the capture time its counter stands for.
QCoro::Task<void> glassToGlass(GstMediaEngine& viewer)
{
    MediaEngineOptions stamped = benchOptions();
    stamped.stampFrameCounter = true;
    GstMediaEngine station(stamped);
    co_await station.certificateReady();
    auto local = co_await station.getUserMedia(highCapture());
    QObject context;
    Link link;
    link.offerer = co_await station.createPeerConnection(configuration());
    link.answerer = co_await viewer.createPeerConnection(configuration());
    wire(link, &context);
    VideoRenderer renderer;
    co_await renderer.initialize();
    QList<double> latencies;
    int illegible = 0;
    QObject::connect(link.answerer.get(), &RtcPeerConnection::track, &context,
                     [&renderer](std::shared_ptr<MediaStreamTrack>, QList<std::shared_ptr<MediaStream>> s) {
                         // value(0) gives a null stream when the track arrives without one, where
                         // indexing an empty list would not be allowed.
                         renderer.setSrcObject(s.value(0));
                     });
    QObject::connect(&renderer, &VideoRenderer::frameChanged, &context, [&] {
        // The clock is read before the picture is searched for its counter, so the time spent
        // reading the stamp is not added to the latency.
        const qint64 now = FrameStamp::nowNs();
        const auto counter = FrameStamp::read(renderer.currentFrame());
        // A frame counts as illegible when its counter cannot be read or when no capture time is
        // found for it; either way it adds no latency sample.
        const auto captured = counter ? FrameStamp::captureTimeNs(*counter) : std::nullopt;
        if (captured)
            latencies << double(now - *captured) / 1e6;
        else
            ++illegible;
    });
    for (const auto& t : local->getTracks()) {
        auto sender = link.offerer->addTrack(t, local);
        // The preset is set before negotiation, so the stream starts with it rather than changing
        // quality during the run.
        if (t->kind() == "video")
            co_await sender->setParameters(highPreset(sender->getParameters()));
    }
    co_await negotiate(link);
    co_await QCoro::sleepFor(2s); // settle: first key frame, jitter buffer
    // Drops what the handler gathered while settling, so both the latencies and the illegible
    // count cover only the 8 s that follow.
    latencies.clear();
    illegible = 0;
    co_await QCoro::sleepFor(8s);
    reportGlassToGlass(latencies, illegible);
    co_await link.offerer->close();
    co_await link.answerer->close();
    local->dispose();
}

// One station_cpu measurement.
struct CpuSample {
    double cores = 0;    // CPU seconds per wall second
    int viewers = 0;
    int connected = 0;   // viewers connected at the start and at the end of the measurement
    int videoEncoders = 0;
    bool complete() const { return connected == viewers; }
};

// Both ICE states mean a working path: "completed" is "connected" with the candidate checks
// finished, so counting only one of them would miss live viewers.
int connectedCount(const QList<std::shared_ptr<RtcPeerConnection>>& pcs)
{
    int n = 0;
    for (const auto& pc : pcs) {
        const QString s = pc->iceConnectionState();
        n += (s == "connected" || s == "completed") ? 1 : 0;
    }
    return n;
}

// ---- station CPU: viewers in a child process, signalling over its stdin/stdout ----

struct ChildViewer {
    // The station's end of the pipe to the viewer process. Incoming messages go to the handler
    // registered under their id; a message with an unknown id is ignored.
    QProcess process;
    std::map<int, std::function<void(const QJsonObject&)>> handlers;
    // The newline ends the message for the reader. Compact JSON contains no raw newline, because
    // those inside an SDP are escaped.
    void send(const QJsonObject& o) { process.write(QJsonDocument(o).toJson(QJsonDocument::Compact) + "\n"); }
};

// Starts one child process that holds all the viewers, offers each of them a connection with the
// same local tracks, waits for them to connect, then measures this process's CPU over about 8 s.
// Viewers that fail to connect do not stop the measurement; they show in the sample's connected
// count.
QCoro::Task<CpuSample> stationCpu(GstMediaEngine& station, std::shared_ptr<MediaStream> local, int viewers)
{
    ChildViewer child;
    QObject context;
    child.process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QObject::connect(&child.process, &QProcess::readyReadStandardOutput, &context, [&child] {
        // One signal can announce several lines, and a line may arrive in pieces; canReadLine
        // leaves an unfinished one for the next signal.
        while (child.process.canReadLine()) {
            const QJsonObject o = QJsonDocument::fromJson(child.process.readLine()).object();
            if (auto it = child.handlers.find(o.value("id").toInt()); it != child.handlers.end())
                it->second(o);
        }
    });
    // The child is this same program; the argument sends main into viewerProcess.
    child.process.start(QCoreApplication::applicationFilePath(), {"--viewers"});
    child.process.waitForStarted();
    QList<std::shared_ptr<RtcPeerConnection>> pcs;
    QList<bool> answered;
    for (int id = 0; id < viewers; ++id) {
        auto pc = co_await station.createPeerConnection(configuration());
        pcs << pc;
        answered << false;
        QObject::connect(pc.get(), &RtcPeerConnection::iceCandidate, &context, [&child, id](RtcIceCandidate c) {
            child.send(candidateMessage(id, c));
        });
        // A weak pointer keeps the handler, which lives as long as the child object, from holding
        // the connection alive. The handler is registered before the offer is sent, so the reply
        // finds it.
        std::weak_ptr<RtcPeerConnection> weak = pc;
        child.handlers[id] = [weak, id, &answered](const QJsonObject& o) {
            auto target = weak.lock();
            if (!target)
                return;
            if (o.value("type") == "answer") {
                // The lambda captures nothing and takes its state as parameters, because those are
                // copied into the coroutine's frame. Captures would be gone with the temporary
                // lambda while the coroutine is still suspended.
                [](std::shared_ptr<RtcPeerConnection> p, QString sdp, QList<bool>* flags, int i) -> QCoro::Task<void> {
                    try {
                        const RtcSessionDescription answer{sdp, "answer"};
                        co_await p->setRemoteDescription(answer);
                        (*flags)[i] = true;
                    } catch (const std::exception& e) {
                        std::fprintf(stderr, "bench: answer failed: %s\n", e.what());
                    }
                }(target, o.value("sdp").toString(), &answered, id);
            } else if (o.value("type") == "candidate" && target->remoteDescription()) {
                QCoro::Task<void> t = target->addIceCandidate({o.value("candidate").toString(), {}, o.value("mline").toInt()});
            }
        };
        for (const auto& t : local->getTracks()) {
            auto sender = pc->addTrack(t, local);
            if (t->kind() == "video")
                co_await sender->setParameters(highPreset(sender->getParameters()));
        }
        const auto offer = co_await pc->createOffer(offerConstraints());
        co_await pc->setLocalDescription(offer);
        // Candidates are sent as they are found, so some can reach the child ahead of this offer;
        // viewerProcess holds those back until the offer is applied.
        child.send(message(id, "offer", "sdp", offer.sdp));
    }
    QElapsedTimer connecting;
    connecting.start();
    // Waits up to 15 s and then goes on in any case, with the shortfall reported below.
    while (connectedCount(pcs) < viewers && connecting.elapsed() < 15000)
        co_await QCoro::sleepFor(50ms);
    co_await QCoro::sleepFor(2s); // first key frames, steady state
    const int connectedAtStart = connectedCount(pcs);
    const double cpu0 = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    co_await QCoro::sleepFor(8s);
    CpuSample sample;
    // Divided by the measured wall time, not by 8, since the sleep can overrun. For example 4 CPU
    // seconds over 8.0 s give 0.5 cores.
    sample.cores = (cpuSeconds() - cpu0) / (double(wall.nsecsElapsed()) / 1e9);
    sample.viewers = viewers;
    // The lower of the two counts: 4 viewers at the start and 3 at the end give 3, which makes the
    // sample incomplete.
    sample.connected = qMin(connectedAtStart, connectedCount(pcs));
    // Read while the viewers are still connected, before the loop below closes them.
    sample.videoEncoders = station.videoEncoderCount();
    for (const auto& pc : pcs)
        co_await pc->close();
    // End of input is the child's signal to stop: its read returns 0, it closes its connections
    // and quits. A child still running after 3 s is killed when the QProcess is destroyed.
    child.process.closeWriteChannel();
    child.process.waitForFinished(3000);
    if (!sample.complete())
        std::fprintf(stderr, "bench: only %d of %d viewers connected\n", sample.connected, viewers);
    co_return sample;
}

// Child process: answers every offer on stdin with a viewer connection (decodes, shows nothing).
QCoro::Task<void> viewerProcess(GstMediaEngine& engine)
{
    std::map<int, std::shared_ptr<RtcPeerConnection>> pcs;
    // Candidates per viewer that came before their offer was applied, in order of arrival.
    std::map<int, QList<QJsonObject>> early;
    QObject context;
    QSocketNotifier notifier(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray buffer;
    bool done = false;
    auto write = [](const QJsonObject& o) {
        std::printf("%s\n", QJsonDocument(o).toJson(QJsonDocument::Compact).constData());
        // Stdout is a pipe here and would be buffered in blocks; without the flush the station
        // would wait for an answer that never left the process.
        std::fflush(stdout);
    };
    // The notifier only fills this queue and the loop below empties it, one message at a time. An
    // offer is thus fully handled, awaits included, before the next message is looked at.
    QList<QJsonObject> queue;
    QObject::connect(&notifier, &QSocketNotifier::activated, &context, [&] {
        char chunk[65536];
        const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (n <= 0) {
            done = true;
            // A closed pipe stays readable, so the notifier would fire without end if it were left
            // on.
            notifier.setEnabled(false);
            return;
        }
        buffer.append(chunk, n);
        int nl;
        // A read can end in the middle of a message or hold several; whole lines are queued and
        // the rest stays in the buffer for the next read.
        while ((nl = buffer.indexOf('\n')) >= 0) {
            queue << QJsonDocument::fromJson(buffer.left(nl)).object();
            buffer.remove(0, nl + 1);
        }
    });
    // Messages already queued are still handled after end of input.
    while (!done || !queue.isEmpty()) {
        if (queue.isEmpty()) {
            co_await QCoro::sleepFor(5ms);
            continue;
        }
        const QJsonObject o = queue.takeFirst();
        const int id = o.value("id").toInt();
        try {
            if (o.value("type") == "offer") {
                auto pc = co_await engine.createPeerConnection(configuration());
                pcs[id] = pc;
                QObject::connect(pc.get(), &RtcPeerConnection::iceCandidate, &context, [id, write](RtcIceCandidate c) {
                    write(candidateMessage(id, c));
                });
                const RtcSessionDescription offer{o.value("sdp").toString(), "offer"};
                co_await pc->setRemoteDescription(offer);
                // Indexing creates an empty list when no candidate came early, so the loop then
                // does nothing. The exchange also empties the stored list.
                const QList<QJsonObject> held = std::exchange(early[id], {});
                for (const auto& c : held) {
                    const RtcIceCandidate candidate{c.value("candidate").toString(), {}, c.value("mline").toInt()};
                    co_await pc->addIceCandidate(candidate);
                }
                const auto answer = co_await pc->createAnswer();
                co_await pc->setLocalDescription(answer);
                write(message(id, "answer", "sdp", answer.sdp));
            } else if (o.value("type") == "candidate") {
                auto it = pcs.find(id);
                if (it == pcs.end() || !it->second->remoteDescription())
                    early[id] << o;
                else {
                    const RtcIceCandidate candidate{o.value("candidate").toString(), {}, o.value("mline").toInt()};
                    co_await it->second->addIceCandidate(candidate);
                }
            }
        } catch (const std::exception& e) {
            // A message that fails is logged and skipped, so the other viewers go on being served.
            std::fprintf(stderr, "bench viewer: %s\n", e.what());
        }
    }
    for (auto& [id, pc] : pcs)
        co_await pc->close();
}

// The ratio compares like with like only when every viewer was connected.
void reportCpu(const CpuSample& one, const CpuSample& four)
{
    const bool complete = one.complete() && four.complete();
    // The ratio is null when a viewer was missing or the first figure is zero. With 0.50 cores for
    // one viewer and 0.60 for four it is 1.2, within the printed target of 1.3.
    emitJson({{"name", "station_cpu"},
              {"resolution", "1280x720"},
              {"fps", 24},
              {"one_viewer_cores", one.cores},
              {"four_viewers_cores", four.cores},
              {"one_viewer_connected", one.connected},
              {"four_viewers_connected", four.connected},
              {"ratio", complete && one.cores > 0 ? QJsonValue(four.cores / one.cores) : QJsonValue()},
              {"target_ratio", 1.3},
              {"video_encoders_with_four", four.videoEncoders}});
}

// Runs every benchmark; false when one failed or could not measure what it reports.
QCoro::Task<bool> runAll()
{
    try {
        GstMediaEngine station(benchOptions());
        GstMediaEngine viewer(benchOptions());
        // Awaited before the first timed round so that creating the station's certificate is not
        // part of a sample.
        co_await station.certificateReady();
        auto small = co_await station.getUserMedia(smallCapture());
        co_await offerToFirstFrame(station, viewer, small);
        small->dispose();

        co_await glassToGlass(viewer);

        // Both CPU runs share this one capture, so its cost is in both figures and the difference
        // comes from the added viewers.
        auto high = co_await station.getUserMedia(highCapture());
        const CpuSample one = co_await stationCpu(station, high, 1);
        const CpuSample four = co_await stationCpu(station, high, 4);
        reportCpu(one, four);
        high->dispose();
        co_return one.complete() && four.complete();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_media failed: %s\n", e.what());
    }
    co_return false;
}

} // namespace

int main(int argc, char** argv)
{
    const bool viewers = argc > 1 && QByteArray(argv[1]) == "--viewers";
    QCoreApplication app(argc, argv);
    if (viewers) {
        // Lives on main's stack until exec returns, so the reference held by the coroutine stays
        // valid for its whole run.
        GstMediaEngine engine(benchOptions());
        QCoro::Task<void> task = [](GstMediaEngine& e) -> QCoro::Task<void> {
            co_await viewerProcess(e);
            QCoreApplication::quit();
        }(engine);
        return app.exec();
    }
    // The coroutine starts at once and runs to its first suspension; the event loop started below
    // carries it on until exit sets the process status.
    QCoro::Task<void> task = []() -> QCoro::Task<void> {
        const bool ok = co_await runAll();
        QCoreApplication::exit(ok ? 0 : 1);
    }();
    return app.exec();
}
