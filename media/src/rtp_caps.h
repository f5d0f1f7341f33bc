#pragma once

#include "gst_ptr.h"
#include "rtp_header_extensions.h"

#include <QString>

namespace nidora::media {

// Payload types of our own offers. Payload types stay unique across the bundle, so a receiver
// can tell the m-lines apart.
constexpr int kVideoPayload = 96;
constexpr int kAudioPayload = 111;
constexpr int kTalkBackPayload = 112;
constexpr int kReceiveVideoPayload = 97;

// Fixed RTP caps of what a sender feeds into webrtcbin (H.264 or Opus); they are also pinned as
// the transceiver's codec preferences.
GstPtr<GstCaps> senderCaps(const QString& kind, int payload, guint32 ssrc, const HeaderExtensionIds& extensions);

// Codec preferences of a receive-only transceiver.
GstPtr<GstCaps> receiveOnlyCaps(const QString& kind, int payload, const HeaderExtensionIds& extensions);

} // namespace nidora::media
