#include "webrtc_context.h"

#include "gst_support.h"

namespace nidora::media {

void WebrtcContext::post(std::function<void(PeerConnectionBackend&)> fn)
{
    std::weak_ptr<WebrtcContext> weak = weak_from_this();
    postToMainThread([weak, fn = std::move(fn)] {
        auto self = weak.lock();
        if (self && self->alive && self->backend)
            fn(*self->backend);
    });
}

} // namespace nidora::media
