#pragma once

#include "gst_ptr.h"
#include "main_thread_result.h"

#include <functional>

namespace nidora::media {

// Emits a webrtcbin action that answers through a GstPromise (`invoke` emits it, synchronously)
// and resumes the awaiting coroutine on the main thread with a copy of the reply. An error in
// the reply, or no reply, fails the await.
MainThreadResult<GstPtr<GstStructure>> callWithPromise(const std::function<void(GstPromise*)>& invoke);

} // namespace nidora::media
