#pragma once

#include <QCoroTask>
#include <QString>
#include <QVariant>

#include <stdexcept>

namespace nidora {

// A call the host answered with an error: a short code ("bad_args") and a message.
class MethodChannelError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
    MethodChannelError(const QString& code, const QString& message)
        : std::runtime_error(message.toStdString())
        , m_code(code)
    {
    }

    const QString& code() const { return m_code; }

private:
    QString m_code;
};

// The host has no handler for the channel or the method.
class MethodNotImplementedError : public MethodChannelError
{
public:
    explicit MethodNotImplementedError(const QString& method)
        : MethodChannelError(QStringLiteral("not_implemented"), QStringLiteral("No implementation for method ") + method)
    {
    }
};

// A named channel to the host platform: a method name and an argument map in, a value out.
// A platform without a handler fails every call with MethodChannelError.
class MethodChannel
{
public:
    virtual ~MethodChannel() = default;
    virtual QCoro::Task<QVariant> invokeMethod(QString method, QVariantMap arguments) = 0;
};

} // namespace nidora
