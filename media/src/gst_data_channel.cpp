#include "gst_data_channel.h"

#include "gst_support.h"
#include "peer_connection_backend.h"
#include "webrtc_context.h"

namespace nidora::media {

namespace {

// webrtcbin's channel signals come on its SCTP threads.
int channelId(GstWebRTCDataChannel* channel)
{
    gint id = -1;
    g_object_get(channel, "id", &id, nullptr);
    return id;
}

void onChannelOpen(GstWebRTCDataChannel* channel, gpointer user)
{
    const int id = channelId(channel);
    static_cast<WebrtcContext*>(user)->post([id](PeerConnectionBackend& pc) {
        if (auto* c = pc.dataChannel(id))
            c->onOpen();
    });
}

void onChannelClose(GstWebRTCDataChannel* channel, gpointer user)
{
    const int id = channelId(channel);
    static_cast<WebrtcContext*>(user)->post([id](PeerConnectionBackend& pc) {
        if (auto* c = pc.dataChannel(id))
            c->onClose();
    });
}

void onChannelString(GstWebRTCDataChannel* channel, gchar* text, gpointer user)
{
    const int id = channelId(channel);
    const QString message = QString::fromUtf8(text);
    static_cast<WebrtcContext*>(user)->post([id, message](PeerConnectionBackend& pc) {
        if (auto* c = pc.dataChannel(id))
            c->onMessage(message);
    });
}

void onChannelData(GstWebRTCDataChannel* channel, GBytes*, gpointer)
{
    qCDebug(lcMedia) << "Data channel" << channelId(channel) << ": a binary message was dropped (text only)";
}

void onChannelError(GstWebRTCDataChannel* channel, GError* error, gpointer)
{
    qCWarning(lcMedia).noquote() << "Data channel" << channelId(channel) << "error:" << (error ? error->message : "unknown");
}

} // namespace

GstDataChannel::~GstDataChannel()
{
    if (m_channel && m_context)
        g_signal_handlers_disconnect_by_data(m_channel.get(), m_context);
}

void GstDataChannel::bind(GstElement* webrtc, WebrtcContext* context)
{
    unbind();
    if (m_closedForGood)
        return;
    const GstPtr<GstStructure> options = adoptGst(gst_structure_new("options", "negotiated", G_TYPE_BOOLEAN, TRUE, "id",
                                                                    G_TYPE_INT, m_id, "ordered", G_TYPE_BOOLEAN, TRUE, nullptr));
    GstWebRTCDataChannel* channel = nullptr;
    g_signal_emit_by_name(webrtc, "create-data-channel", m_label.toUtf8().constData(), options.get(), &channel);
    if (!channel)
        throw std::runtime_error("createDataChannel: webrtcbin refused the channel");
    m_channel = adoptGst(channel);
    m_context = context;
    g_signal_connect(channel, "on-open", G_CALLBACK(onChannelOpen), context);
    g_signal_connect(channel, "on-close", G_CALLBACK(onChannelClose), context);
    g_signal_connect(channel, "on-message-string", G_CALLBACK(onChannelString), context);
    g_signal_connect(channel, "on-message-data", G_CALLBACK(onChannelData), context);
    g_signal_connect(channel, "on-error", G_CALLBACK(onChannelError), context);
}

void GstDataChannel::unbind()
{
    if (m_channel && m_context)
        g_signal_handlers_disconnect_by_data(m_channel.get(), m_context);
    m_channel.reset();
    m_context = nullptr;
    markClosed();
}

void GstDataChannel::send(const QString& text)
{
    if (!m_open || !m_channel) {
        qCDebug(lcMedia) << "Data channel" << m_label << "is not open: a message was dropped";
        return;
    }
    GError* error = nullptr;
    if (!gst_webrtc_data_channel_send_string_full(m_channel.get(), text.toUtf8().constData(), &error)) {
        qCWarning(lcMedia).noquote() << "Data channel" << m_label << "send failed:" << (error ? error->message : "unknown");
        g_clear_error(&error);
    }
}

void GstDataChannel::close()
{
    if (m_closedForGood)
        return;
    m_closedForGood = true;
    if (m_channel)
        gst_webrtc_data_channel_close(m_channel.get());
    markClosed();
}

void GstDataChannel::onOpen()
{
    if (m_open || m_closedForGood)
        return;
    m_open = true;
    emit opened();
}

void GstDataChannel::onClose()
{
    markClosed();
}

void GstDataChannel::onMessage(const QString& text)
{
    // The opening and a first message come from different webrtcbin threads: a message proves
    // the channel open even if its notice is still on its way.
    if (m_channel)
        onOpen();
    if (m_open)
        emit message(text);
}

void GstDataChannel::markClosed()
{
    if (!std::exchange(m_open, false))
        return;
    // Queued: this runs inside teardowns and renegotiations, which a handler must not re-enter.
    // Anything the new transport reports comes later through the same queue.
    QMetaObject::invokeMethod(this, [this] { emit closed(); }, Qt::QueuedConnection);
}

} // namespace nidora::media
