#pragma once

#include <QVariantMap>

namespace nidora::media {

// The flags of a createOffer constraints map: {"mandatory": {"OfferToReceiveAudio": ...}} or
// flat keys, capitalised or not; the strings "true" and "1" count as true.
struct OfferOptions {
    bool iceRestart = false;
    bool receiveAudio = false;
    bool receiveVideo = false;

    static OfferOptions fromConstraints(const QVariantMap& constraints);
};

} // namespace nidora::media
