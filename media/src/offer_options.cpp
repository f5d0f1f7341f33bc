/*
 * Reads a createOffer constraints map into plain booleans, merging nested and flat keys first and
 * then looking each flag up under both spellings.
 */
#include "offer_options.h"

namespace nidora::media {

namespace {

bool flag(const QVariantMap& flags, const char* upper, const char* lower)
{
    const QVariant v = flags.value(upper, flags.value(lower));
    // QVariant's own toBool() takes every string but an empty one, "0" and "false" as true, so
    // "no" would switch a flag on.
    if (v.typeId() == QMetaType::QString)
        return v.toString() == "true" || v.toString() == "1";
    return v.toBool();
}

} // namespace

OfferOptions OfferOptions::fromConstraints(const QVariantMap& constraints)
{
    QVariantMap flags = constraints.value("mandatory").toMap();
    // A flat key replaces the same spelling inside "mandatory"; between the two spellings flag()
    // prefers the capitalised one.
    for (const char* key : {"OfferToReceiveAudio", "OfferToReceiveVideo", "IceRestart", "offerToReceiveAudio",
                            "offerToReceiveVideo", "iceRestart"})
        if (constraints.contains(key))
            flags[key] = constraints.value(key);
    OfferOptions out;
    out.iceRestart = flag(flags, "IceRestart", "iceRestart");
    out.receiveAudio = flag(flags, "OfferToReceiveAudio", "offerToReceiveAudio");
    out.receiveVideo = flag(flags, "OfferToReceiveVideo", "offerToReceiveVideo");
    return out;
}

} // namespace nidora::media
