/*
 * Sends one call over the method channel for each request and folds every outcome, a thrown
 * std::exception included, into a single bool.
 */
#include "services/torch/system_torch.h"

#include "platform/method_channel.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcTorch, "nidora.torch")

namespace nidora {

SystemTorch::SystemTorch(MethodChannel* channel)
    : m_channel(channel)
{
}

QCoro::Task<bool> SystemTorch::setEnabled(bool enabled)
{
    try {
        if (!m_channel)
            throw MethodChannelError("No torch channel on this platform");
        const QString method = QStringLiteral("setTorch");
        QVariantMap arguments{{QStringLiteral("enabled"), enabled}};
        const QVariant answer = co_await m_channel->invokeMethod(method, arguments);
        // The type is checked first because toBool alone would also accept an answer such as the
        // number 1.
        co_return answer.typeId() == QMetaType::Bool && answer.toBool();
    } catch (const std::exception& error) {
        qCDebug(lcTorch).noquote() << QStringLiteral("SystemTorch failed: ") + QString::fromUtf8(error.what());
    }
    co_return false;
}

} // namespace nidora
