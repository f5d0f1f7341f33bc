#pragma once

#include "platform/method_channel.h"

#include <QThreadPool>

#include <memory>

namespace nidora::recorder {

class DesktopRecorderChannel;
class RecorderBackend;

// The desktop recorder served to the library as a MethodChannel. Calls run on worker threads,
// so decoding and encoding never hold up the UI; each caller awaits its own call.
class DesktopRecorderMethodChannel : public MethodChannel
{
public:
    explicit DesktopRecorderMethodChannel(std::shared_ptr<RecorderBackend> backend);
    ~DesktopRecorderMethodChannel() override;

    QCoro::Task<QVariant> invokeMethod(QString method, QVariantMap arguments) override;

    // The GStreamer recorder of this platform, registered under its channel name.
    static void registerDefault();

private:
    std::shared_ptr<DesktopRecorderChannel> m_channel;
    QThreadPool m_pool;
};

} // namespace nidora::recorder
