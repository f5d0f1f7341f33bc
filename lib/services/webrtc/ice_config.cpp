/*
 * Builds the string-keyed maps that set up a peer connection, its offers and its media capture.
 * The functions hold no state and need no call order; both capture maps take their audio part from
 * one helper, so a change there reaches both.
 */
#include "services/webrtc/ice_config.h"

#include "services/settings/settings_service.h"
#include "services/webrtc/video_presets.h"

namespace nidora::IceConfig {

namespace {

QVariantMap processedAudio()
{
    return {{QStringLiteral("echoCancellation"), true},
            {QStringLiteral("noiseSuppression"), true},
            {QStringLiteral("autoGainControl"), true}};
}

} // namespace

QVariantMap configuration(const SettingsService& settings)
{
    // The policy "all" admits direct and relayed candidates alike; a pool above zero lets
    // gathering begin before a local description is set.
    return {{QStringLiteral("iceServers"), settings.iceServers()},
            {QStringLiteral("iceTransportPolicy"), QStringLiteral("all")},
            {QStringLiteral("sdpSemantics"), QStringLiteral("unified-plan")},
            {QStringLiteral("iceCandidatePoolSize"), 4}};
}

QVariantMap peerConstraints(bool iceRestart)
{
    QVariantMap mandatory{{QStringLiteral("OfferToReceiveAudio"), true}, {QStringLiteral("OfferToReceiveVideo"), true}};
    // The key is added only for a restart, which gives the offer fresh ICE credentials.
    if (iceRestart)
        mandatory.insert(QStringLiteral("IceRestart"), true);
    return {{QStringLiteral("mandatory"), mandatory},
            {QStringLiteral("optional"), QVariantList{QVariantMap{{QStringLiteral("DtlsSrtpKeyAgreement"), true}}}}};
}

QVariantMap mediaConstraintsBaby(VideoQuality quality)
{
    const VideoPreset& p = VideoPresets::of(quality);
    // Sizes are only ideals, so a camera lacking them can still open, while the frame rate is also
    // capped: medium asks for 960 by 540 at 20, never above 20.
    const QVariantMap video{
        {QStringLiteral("facingMode"), QStringLiteral("environment")},
        {QStringLiteral("width"), QVariantMap{{QStringLiteral("ideal"), p.width}}},
        {QStringLiteral("height"), QVariantMap{{QStringLiteral("ideal"), p.height}}},
        {QStringLiteral("frameRate"), QVariantMap{{QStringLiteral("ideal"), p.frameRate}, {QStringLiteral("max"), p.frameRate}}},
    };
    return {{QStringLiteral("audio"), processedAudio()}, {QStringLiteral("video"), video}};
}

QVariantMap mediaConstraintsParentMic()
{
    return {{QStringLiteral("audio"), processedAudio()}, {QStringLiteral("video"), false}};
}

} // namespace nidora::IceConfig
