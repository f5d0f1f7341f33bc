#pragma once

#include <QCoroTask>
#include <QObject>

namespace nidora {

// The app's client for the relay's armed-state and alert-report actions.
class PushNotificationService : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    static PushNotificationService& instance();

    // Nothing to prepare: requests are made on demand.
    QCoro::Task<> init();
};

} // namespace nidora
