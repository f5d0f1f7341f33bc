/*
 * Bridges a GstPromise to an awaitable result: the change function settles a completer, and the
 * caller awaits the other end.
 */
#include "gst_promise_call.h"

namespace nidora::media {

MainThreadResult<GstPtr<GstStructure>> callWithPromise(const std::function<void(GstPromise*)>& invoke)
{
    using Completer = MainThreadResult<GstPtr<GstStructure>>::Completer;
    MainThreadResult<GstPtr<GstStructure>> result;
    const GstPtr<GstPromise> promise = adoptGst(gst_promise_new_with_change_func(
        [](GstPromise* p, gpointer user) {
            auto* c = static_cast<Completer*>(user);
            // An interrupted or expired promise also lands here. The wait does not block, as the
            // promise has already left the pending state.
            if (gst_promise_wait(p) != GST_PROMISE_RESULT_REPLIED) {
                c->fail("webrtcbin did not answer");
                return;
            }
            const GstStructure* reply = gst_promise_get_reply(p);
            GError* found = nullptr;
            if (reply && gst_structure_get(reply, "error", G_TYPE_ERROR, &found, nullptr) && found) {
                const GstPtr<GError> error = adoptGst(found);
                c->fail(error->message);
                return;
            }
            // The reply belongs to the promise, hence the copy; a missing reply resolves to an
            // empty structure.
            c->resolve(adoptGst(reply ? gst_structure_copy(reply) : gst_structure_new_empty("empty")));
        },
        result.newCompleter(), [](gpointer user) { delete static_cast<Completer*>(user); }));
    invoke(promise.get());
    return result;
}

} // namespace nidora::media
