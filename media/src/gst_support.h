#pragma once

#include <QLoggingCategory>
#include <QString>
#include <QVariant>

#include <gst/gst.h>

#include <functional>
#include <stdexcept>

namespace nidora::media {

Q_DECLARE_LOGGING_CATEGORY(lcMedia)

// Initialises GStreamer once per process.
void ensureGstInitialized();

// Creates an element or fails with a message naming the missing plugin.
GstElement* makeElement(const char* factory, const char* name = nullptr);

QVariant gvalueToVariant(const GValue* value);

// Runs `fn` on the Qt main thread (queued; also when called from it).
void postToMainThread(std::function<void()> fn);

// Logs errors and warnings from a pipeline's bus (streaming threads) and hands every element
// message to `onElementMessage` on the posting thread.
void watchBus(GstElement* pipeline, const QString& label,
              std::function<void(GstMessage*)> onElementMessage = {});

// Stops and releases a pipeline; safe with nullptr.
void disposePipeline(GstElement*& pipeline);

// Monotonic milliseconds.
qint64 monotonicMs();

QString randomId(int length = 16);

} // namespace nidora::media
