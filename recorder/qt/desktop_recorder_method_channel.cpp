/*
 * Bridges Qt method calls to the recorder's channel, which knows nothing of Qt types. Arguments
 * are converted from QVariant to ChannelValue on the calling thread, the call is handled on a pool
 * thread, and the awaiting coroutine turns the reply into a QVariant or an exception. Calls share
 * one channel object and may reach it from several pool threads at a time.
 */
#include "qt/desktop_recorder_method_channel.h"

#include "core/desktop_recorder_channel.h"
#include "gstreamer/gst_recorder_backend.h"
#include "platform/method_channel_registry.h"

#include <QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

namespace nidora::recorder {

namespace {

// Chooses the channel type by the stored type, without parsing text as numbers: the string "5"
// stays a string. Maps are converted recursively, so nested ones keep their structure.
ChannelValue toChannel(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::Char:
        return std::int32_t(value.toInt());
    // Unsigned 32-bit values go to 64 bits because they may not fit a signed 32-bit one:
    // 3000000000 would not.
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
        return std::int64_t(value.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return value.toDouble();
    case QMetaType::QString:
        return value.toString().toStdString();
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        return ChannelBytes(bytes.begin(), bytes.end());
    }
    case QMetaType::QVariantMap: {
        ChannelMap map;
        const QVariantMap source = value.toMap();
        for (auto it = source.begin(); it != source.end(); ++it)
            map.emplace(it.key().toStdString(), toChannel(it.value()));
        return map;
    }
    // Types not listed, an invalid QVariant among them, become an empty value, not an error.
    default:
        return {};
    }
}

// The reverse of toChannel(), with the branch chosen at compile time for each alternative of the
// variant. Alternatives without a branch of their own are wrapped as they are, so a new one has to
// be a type QVariant can hold or be given a branch.
QVariant toQt(const ChannelValue& value)
{
    return std::visit(
        [](const auto& data) -> QVariant {
            using T = std::decay_t<decltype(data)>;
            if constexpr (std::is_same_v<T, std::monostate>)
                return {};
            else if constexpr (std::is_same_v<T, std::string>)
                return QString::fromStdString(data);
            else if constexpr (std::is_same_v<T, ChannelBytes>)
                return QByteArray(reinterpret_cast<const char*>(data.data()), qsizetype(data.size()));
            else if constexpr (std::is_same_v<T, ChannelMap>) {
                QVariantMap map;
                for (const auto& [key, item] : data)
                    map.insert(QString::fromStdString(key), toQt(item));
                return map;
            } else
                return QVariant::fromValue(data);
        },
        value.data);
}

} // namespace

DesktopRecorderMethodChannel::DesktopRecorderMethodChannel(std::shared_ptr<RecorderBackend> backend)
    : m_channel(std::make_shared<DesktopRecorderChannel>(std::move(backend)))
{
    // One call per camera in flight; four cameras at most.
    m_pool.setMaxThreadCount(4);
}

DesktopRecorderMethodChannel::~DesktopRecorderMethodChannel()
{
    // Blocks until the calls still in the pool are done, so no worker outlives this object.
    m_pool.waitForDone();
}

// Method and arguments are taken by value: they live in the coroutine's frame, so method is still
// valid for the exception thrown after the await.
QCoro::Task<QVariant> DesktopRecorderMethodChannel::invokeMethod(QString method, QVariantMap arguments)
{
    // The worker captures this shared pointer instead of this object, and so holds the channel
    // itself for as long as the call runs.
    auto channel = m_channel;
    const std::string name = method.toStdString();
    // Converted here: the worker gets its own copy of the bytes, the caller keeps its data.
    ChannelValue argument = toChannel(arguments);
    QFuture<ChannelReply> call = QtConcurrent::run(&m_pool, [channel, name, argument = std::move(argument)] {
        return channel->handle(name, argument);
    });
    // The caller's thread is free from here until the worker has replied.
    const ChannelReply reply = co_await call;
    switch (reply.kind) {
    case ChannelReply::Kind::success:
        co_return toQt(reply.value);
    case ChannelReply::Kind::error:
        throw MethodChannelError(QString::fromStdString(reply.code), QString::fromStdString(reply.message));
    case ChannelReply::Kind::notImplemented:
        break;
    }
    // Reached only by the notImplemented reply, as the other kinds return or throw inside the
    // switch.
    throw MethodNotImplementedError(method);
}

void DesktopRecorderMethodChannel::registerDefault()
{
    MethodChannelRegistry::instance().registerChannel(MethodChannelRegistry::desktopRecorderChannelName(),
        std::make_shared<DesktopRecorderMethodChannel>(std::make_shared<GstRecorderBackend>()));
}

} // namespace nidora::recorder
