#pragma once

#include "gst_ptr.h"
#include "media/rtc_data_channel.h"

#include <gst/webrtc/webrtc.h>

namespace nidora::media {

struct WebrtcContext;

// A negotiated data channel over webrtcbin. It outlives the webrtcbin it was made on: a rebuilt
// transport binds it anew. Main thread only; webrtcbin's callbacks reach it through the
// context's post, so those of a retired webrtcbin are dropped.
class GstDataChannel final : public RtcDataChannel {
public:
    GstDataChannel(QString label, int id) : m_label(std::move(label)), m_id(id) {}
    ~GstDataChannel() override;

    QString label() const override { return m_label; }
    int id() const override { return m_id; }
    bool isOpen() const override { return m_open; }
    void send(const QString& text) override;
    void close() override;

    // The backend's side. bind() throws when webrtcbin refuses the channel.
    bool closedForGood() const { return m_closedForGood; }
    void bind(GstElement* webrtc, WebrtcContext* context);
    void unbind();
    void onOpen();
    void onClose();
    void onMessage(const QString& text);

private:
    void markClosed();

    const QString m_label;
    const int m_id;
    GstPtr<GstWebRTCDataChannel> m_channel;
    WebrtcContext* m_context = nullptr; // what the current channel's handlers were connected with
    bool m_open = false;
    bool m_closedForGood = false;
};

} // namespace nidora::media
