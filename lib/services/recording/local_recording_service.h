#pragma once

#include <QCoroTask>

namespace nidora {

// The camera station's own recorder. Only phones record on the station; elsewhere a start fails
// with the reason and a stop does nothing.
class LocalRecordingService
{
public:
    virtual ~LocalRecordingService() = default;

    virtual QCoro::Task<> start();
    virtual QCoro::Task<> stop();
    // stop(), ignoring any failure.
    QCoro::Task<> dispose();
};

} // namespace nidora
