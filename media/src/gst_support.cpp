/*
 * Holds the GStreamer helpers that the rest of the engine builds on: initialisation, element
 * creation, value conversion, bus logging, teardown and a few small utilities. Pipelines pass
 * through two of them in order: watchBus() installs a handler that runs on the posting threads,
 * and disposePipeline() stops the pipeline and removes that handler. Work that belongs on the Qt
 * main thread goes through postToMainThread().
 */
#include "gst_support.h"

#include "gst_ptr.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QRandomGenerator>

#include <gst/gstvalue.h>
#include <mutex>
#include <utility>

namespace nidora::media {

Q_LOGGING_CATEGORY(lcMedia, "nidora.media", QtInfoMsg)

void ensureGstInitialized()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // The host process may have initialised GStreamer itself. The debug variable is read only
        // in this one run, and an unset or non-numeric value counts as 0.
        if (!gst_is_initialized())
            gst_init(nullptr, nullptr);
        if (qEnvironmentVariableIntValue("NIDORA_MEDIA_DEBUG") > 0)
            QLoggingCategory::setFilterRules(QStringLiteral("nidora.media.debug=true"));
    });
}

// The returned element carries GStreamer's floating reference, which a bin takes over when the
// element is added to it.
GstElement* makeElement(const char* factory, const char* name)
{
    GstElement* element = gst_element_factory_make(factory, name);
    if (!element)
        throw std::runtime_error(std::string("GStreamer element not available: ") + factory);
    return element;
}

// Maps plain GLib types to the matching variant, widening long types to 64 bits and float to
// double. Structures become maps, recursively, so nested stats keep their shape. Whatever is left
// is serialised to text, and a value that cannot be serialised gives an invalid variant.
QVariant gvalueToVariant(const GValue* value)
{
    const GType type = G_VALUE_TYPE(value);
    switch (G_TYPE_FUNDAMENTAL(type)) {
    // gboolean is an int, so without the cast the variant would hold a number.
    case G_TYPE_BOOLEAN: return bool(g_value_get_boolean(value));
    case G_TYPE_INT: return g_value_get_int(value);
    case G_TYPE_UINT: return g_value_get_uint(value);
    case G_TYPE_LONG: return qlonglong(g_value_get_long(value));
    case G_TYPE_ULONG: return qulonglong(g_value_get_ulong(value));
    case G_TYPE_INT64: return qlonglong(g_value_get_int64(value));
    case G_TYPE_UINT64: return qulonglong(g_value_get_uint64(value));
    case G_TYPE_FLOAT: return double(g_value_get_float(value));
    case G_TYPE_DOUBLE: return g_value_get_double(value);
    case G_TYPE_STRING: return QString::fromUtf8(g_value_get_string(value));
    case G_TYPE_ENUM: {
        GEnumClass* klass = G_ENUM_CLASS(g_type_class_ref(type));
        GEnumValue* v = g_enum_get_value(klass, g_value_get_enum(value));
        // The nick is the short readable name of an enum value; a number the enum class does not
        // know is kept as an int.
        QVariant out = v ? QVariant(QString::fromUtf8(v->value_nick)) : QVariant(g_value_get_enum(value));
        g_type_class_unref(klass);
        return out;
    }
    default: break;
    }
    // A structure is a boxed type, so the switch on fundamental types cannot single it out.
    if (type == GST_TYPE_STRUCTURE) {
        QVariantMap map;
        gst_structure_foreach(
            gst_value_get_structure(value),
            [](GQuark field, const GValue* v, gpointer user) -> gboolean {
                (*static_cast<QVariantMap*>(user))[QString::fromUtf8(g_quark_to_string(field))] =
                    gvalueToVariant(v);
                return TRUE;
            },
            &map);
        return map;
    }
    const GstPtr<gchar> text = adoptGst(gst_value_serialize(value));
    return text ? QVariant(QString::fromUtf8(text.get())) : QVariant();
}

void postToMainThread(std::function<void()> fn)
{
    QCoreApplication* app = QCoreApplication::instance();
    // With no application object there is no event loop to queue on, and fn is dropped without
    // being run.
    if (!app)
        return;
    QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}

void watchBus(GstElement* pipeline, const QString& label, std::function<void(GstMessage*)> onElementMessage)
{
    struct Watch {
        QString label;
        std::function<void(GstMessage*)> onElement;
    };
    const GstPtr<GstBus> bus = adoptGst(gst_element_get_bus(pipeline));
    // A sync handler runs in the thread that posts, so onElementMessage must be fit for streaming
    // threads and should not block. It drops every message, so nothing reaches the bus queue. The
    // bus owns the Watch and deletes it when the handler is replaced or the bus is freed.
    gst_bus_set_sync_handler(
        bus.get(),
        [](GstBus*, GstMessage* msg, gpointer user) -> GstBusSyncReply {
            auto* watch = static_cast<Watch*>(user);
            switch (GST_MESSAGE_TYPE(msg)) {
            case GST_MESSAGE_ERROR:
            case GST_MESSAGE_WARNING: {
                GError* parsedError = nullptr;
                gchar* parsedDebug = nullptr;
                if (GST_MESSAGE_TYPE(msg) == GST_MESSAGE_ERROR)
                    gst_message_parse_error(msg, &parsedError, &parsedDebug);
                else
                    gst_message_parse_warning(msg, &parsedError, &parsedDebug);
                // Both parse calls hand over newly allocated values, which these owners free at
                // the end of the case.
                const GstPtr<GError> err = adoptGst(parsedError);
                const GstPtr<gchar> dbg = adoptGst(parsedDebug);
                qCWarning(lcMedia).noquote()
                    << watch->label << (GST_MESSAGE_TYPE(msg) == GST_MESSAGE_ERROR ? "error" : "warning")
                    << "from" << GST_OBJECT_NAME(msg->src) << ":" << (err ? err->message : "")
                    << "|" << (dbg ? dbg.get() : "");
                break;
            }
            case GST_MESSAGE_ELEMENT:
                if (watch->onElement)
                    watch->onElement(msg);
                break;
            default: break;
            }
            // A handler that drops a message owns it: left alive, each message keeps a
            // reference on its source, and the pipeline with all its elements is never freed.
            gst_message_unref(msg);
            return GST_BUS_DROP;
        },
        new Watch{label, std::move(onElementMessage)},
        [](gpointer user) { delete static_cast<Watch*>(user); });
}

void disposePipeline(GstElement*& pipeline)
{
    // The caller's pointer is cleared first, so a second call finds null and returns.
    const GstPtr<GstElement> owned = adoptGst(std::exchange(pipeline, nullptr));
    if (!owned)
        return;
    // GStreamer requires the NULL state before the last reference goes. The handler is removed
    // afterwards, so messages posted during shutdown are still logged, and its Watch is then
    // deleted along with whatever the callback captured.
    gst_element_set_state(owned.get(), GST_STATE_NULL);
    const GstPtr<GstBus> bus = adoptGst(gst_element_get_bus(owned.get()));
    gst_bus_set_sync_handler(bus.get(), nullptr, nullptr, nullptr);
}

qint64 monotonicMs()
{
    // GLib counts microseconds, so 1234567 becomes 1234.
    return g_get_monotonic_time() / 1000;
}

QString randomId(int length)
{
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QString out;
    for (int i = 0; i < length; ++i)
        out.append(QChar(alphabet[QRandomGenerator::global()->bounded(62)]));
    return out;
}

} // namespace nidora::media
