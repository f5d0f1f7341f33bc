#pragma once

#include <gst/gst.h>

namespace nidora::media {

// webrtcbin "pad-added" (streaming thread; `context` is the WebrtcContext): the received stream
// gets a depayload-and-decode branch in the connection's pipeline, ending in its remote track's
// frame source (video) or level meter, volume and output (audio). The m-line is found by the SSRC
// the remote announced, else by payload type; the main thread then learns of the track.
void onReceivedPad(GstElement* webrtc, GstPad* pad, gpointer context);

} // namespace nidora::media
