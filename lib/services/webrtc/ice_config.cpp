/*
 * Turns the settings and a chosen video quality into the nested maps that describe ICE servers,
 * offer constraints and capture. The functions keep no state beyond three constant presets. Both
 * capture maps share one set of audio switches, and the one with video takes its size and rate
 * from a preset. A preset's maxBitrate enters no map here, so a caller that needs it reads it
 * through preset().
 */
#include "services/webrtc/ice_config.h"

#include "services/settings/settings_service.h"

namespace nidora::IceConfig {

namespace {

QVariantMap processedAudio()
{
    return {{QStringLiteral("echoCancellation"), true},
            {QStringLiteral("noiseSuppression"), true},
            {QStringLiteral("autoGainControl"), true}};
}

} // namespace

const QualityPreset& preset(VideoQuality quality)
{
    static const QualityPreset low{640, 360, 15, 350000};
    static const QualityPreset medium{960, 540, 20, 900000};
    static const QualityPreset high{1280, 720, 24, 2200000};
    const int index = static_cast<int>(quality);
    // The choice rests on the enumerator's number: 2 and above give high, 1 medium, everything
    // else low, so an out-of-range value still yields a preset.
    return index >= 2 ? high : index == 1 ? medium : low;
}

QVariantMap configuration(const SettingsService& settings)
{
    return {{QStringLiteral("iceServers"), settings.iceServers()},
            {QStringLiteral("iceTransportPolicy"), QStringLiteral("all")},
            {QStringLiteral("sdpSemantics"), QStringLiteral("unified-plan")},
            {QStringLiteral("iceCandidatePoolSize"), 4}};
}

QVariantMap peerConstraints(bool iceRestart)
{
    QVariantMap mandatory{{QStringLiteral("OfferToReceiveAudio"), true}, {QStringLiteral("OfferToReceiveVideo"), true}};
    if (iceRestart)
        mandatory.insert(QStringLiteral("IceRestart"), true);
    return {{QStringLiteral("mandatory"), mandatory},
            {QStringLiteral("optional"), QVariantList{QVariantMap{{QStringLiteral("DtlsSrtpKeyAgreement"), true}}}}};
}

QVariantMap mediaConstraintsBaby(VideoQuality quality)
{
    const QualityPreset& p = preset(quality);
    // Ideal values are preferences, so a camera without the exact size can still open; max is a
    // ceiling. Medium asks for 960 by 540 at no more than 20 frames per second.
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
