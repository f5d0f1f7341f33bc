#pragma once

#include "network_figures.h"

#include <QProcess>

namespace nidora::bench::network {

// The next JSON object line the script printed, or null after `timeoutMs`.
QCoro::Task<Json> nextLine(QProcess& script, int timeoutMs);

// Starts chromium_pair.mjs with `arguments` and waits for its picture to flow; false (the script
// ended) when it never did.
QCoro::Task<bool> startChromiumPair(QProcess& script, const QStringList& arguments);

// Lets the script finish, or ends it.
void finish(QProcess& script);

// Prints `figure` with the stalls the script measured under loss, or the reason it has none;
// false for the latter.
bool printLossFigure(const Printer& print, Json figure, const Json& measured, const QString& lossError);

} // namespace nidora::bench::network
