#pragma once

#include "repair_latency.h"

#include <QString>

#include <gst/gst.h>

namespace nidora::media {

struct WebrtcContext;

// Loss repair where media is received. Each new jitter buffer of webrtcbin's rtpbin is set up by
// the kind its SSRC was announced with: video asks for a lost packet as soon as the gap shows
// and reports what it gave up on (the depayloader then asks for a key frame); audio never asks
// (nobody resends sound) but reports losses, which the Opus decoder conceals or fills from the
// next packet's in-band FEC.
void watchJitterBuffers(GstElement* webrtc, WebrtcContext* context);

// The counters of one jitter buffer that its repair latency follows.
RepairLatency::Sample jitterBufferSample(GstElement* jitterBuffer, qint64 nowMs);

// A video depayloader asks the sender for a key frame (PLI) whenever the jitter buffer gave up on
// a packet, at most every `intervalMs`: one key frame repairs them all, and a burst of requests
// would only make the sender's encoder spend the link on key frames. A request inside the
// interval is held and sent when it ends, unless an intact key frame came through meanwhile.
void requestKeyFramesOnLoss(GstElement* depayloader, int intervalMs);

} // namespace nidora::media
