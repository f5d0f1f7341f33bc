#pragma once

#include <QCoroTask>
#include <QString>
#include <QVariant>

#include <stdexcept>

namespace nidora {

class MethodChannelError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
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
