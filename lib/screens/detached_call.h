#pragma once

#include <QCoroTask>
#include <QString>

namespace nidora {

// Runs a screen action nobody awaits: a failure becomes one debug line starting with the
// operation's name instead of vanishing with the task.
QCoro::Task<> runDetached(QCoro::Task<> task, QString operation);

} // namespace nidora
