/*
 * Applies a sender's encoding parameters to the media it forwards. setParameters passes them to
 * setParametersImpl, which validates them, stores them in the shared SenderState and calls
 * applyParameters. That call turns the first encoding into video settings, lets the ladder adapt
 * them to the source and the bandwidth estimate, then keeps, retunes or replaces the forwarder's
 * source. requestedBps reads the same stored parameters.
 */
#include "media/rtc_rtp_sender.h"

#include "encoder_chain.h"
#include "sender_state.h"
#include "track_backend.h"

#include <cmath>

namespace nidora::media {

namespace {

VideoEncoderSettings settingsFor(const RtcRtpEncodingParameters& e)
{
    VideoEncoderSettings s;
    s.scale = qMax(1.0, e.scaleResolutionDownBy.value_or(1.0));
    // 0 means no limit was given, so a given rate is held at 1 or more: 0.4 rounds to 0 and
    // becomes 1.
    s.fps = e.maxFramerate ? qMax(1, int(std::lround(*e.maxFramerate))) : 0;
    // Whole kbps with a floor of 16: 9000 bps divides to 9 and is raised to 16.
    s.bitrateKbps = e.maxBitrate ? qMax(16, *e.maxBitrate / 1000) : 0;
    return s;
}

} // namespace

void SenderState::applyParameters()
{
    if (!forwarder || !track)
        return;
    auto backend = track->backend();
    // value(0) yields a default encoding when the list is empty.
    const RtcRtpEncodingParameters encoding = parameters.encodings.value(0);
    if (!encoding.active || track->isEnded()) {
        forwarder->setSource(nullptr);
        return;
    }
    if (kind == "audio") {
        // Audio takes default settings; of the encoding, only the active flag matters here.
        forwarder->setSource(backend->encoder({}));
        return;
    }
    const QVariantMap source = track->getSettings();
    const QSize sourceSize(source.value("width").toInt(), source.value("height").toInt());
    const VideoEncoderSettings wanted =
        ladder.adapt(settingsFor(encoding), sourceSize, source.value("frameRate").toInt(), estimateBps);
    auto current = forwarder->source();
    // Unchanged settings keep the running encoder, so repeated calls are cheap.
    if (current && current->settings() == wanted)
        return;
    // A new encoder is requested only if the current one can't be retuned.
    if (current && backend->retune(current, wanted))
        return;
    forwarder->setSource(backend->encoder(wanted));
}

int SenderState::requestedBps() const
{
    const RtcRtpEncodingParameters encoding = parameters.encodings.value(0);
    // An explicit limit wins and needs no track.
    if (encoding.maxBitrate)
        return *encoding.maxBitrate;
    if (!track)
        return 0;
    const QVariantMap source = track->getSettings();
    const double scale = qMax(1.0, encoding.scaleResolutionDownBy.value_or(1.0));
    // Sizes truncate: 1280x720 at scale 1.5 gives 853x480.
    const QSize size(int(source.value("width").toInt() / scale), int(source.value("height").toInt() / scale));
    return defaultBitrateKbps(size) * 1000;
}

RtcRtpSender::RtcRtpSender(std::shared_ptr<SenderState> state) : d(std::move(state)) {}

RtcRtpSender::~RtcRtpSender() = default;

std::shared_ptr<MediaStreamTrack> RtcRtpSender::track() const
{
    return d->track;
}

RtcRtpParameters RtcRtpSender::getParameters() const
{
    return d->parameters;
}

QCoro::Task<void> RtcRtpSender::setParameters(RtcRtpParameters parameters)
{
    // Not a coroutine: the argument reaches the coroutine as an lvalue copy. g++ 12 destroys a
    // prvalue argument of a coroutine twice (a temporary map or description at the call site).
    RtcRtpParameters held = std::move(parameters);
    return setParametersImpl(held);
}

QCoro::Task<void> RtcRtpSender::setParametersImpl(RtcRtpParameters parameters)
{
    if (parameters.encodings.size() > 1)
        throw std::runtime_error("setParameters: only one encoding is supported");
    // Guarantees that first() below has an element.
    if (parameters.encodings.isEmpty())
        parameters.encodings << RtcRtpEncodingParameters{};
    const RtcRtpEncodingParameters& e = parameters.encodings.first();
    if (e.scaleResolutionDownBy && *e.scaleResolutionDownBy < 1.0)
        throw std::runtime_error("setParameters: scaleResolutionDownBy must be at least 1");
    if (e.maxBitrate && *e.maxBitrate <= 0)
        throw std::runtime_error("setParameters: maxBitrate must be positive");
    if (e.maxFramerate && *e.maxFramerate <= 0)
        throw std::runtime_error("setParameters: maxFramerate must be positive");
    // Stored only after every check, so a rejected call leaves the previous parameters in force.
    d->parameters = parameters;
    d->applyParameters();
    co_return;
}

} // namespace nidora::media
