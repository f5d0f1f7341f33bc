#pragma once

#include <nlohmann/json.hpp>

#include <QCoroTask>

#include <functional>

namespace nidora::bench::network {

using Json = nlohmann::ordered_json;
using Printer = std::function<void(const Json&)>;

// Each prints its figure line; false when it could not be measured as asked.
QCoro::Task<bool> lossyLoopback(const Printer& print);
QCoro::Task<bool> chromiumLoss(const Printer& print);
QCoro::Task<bool> chromiumCut(const Printer& print);
QCoro::Task<bool> oursToChromiumLoss(const Printer& print);
QCoro::Task<bool> slowLink(const Printer& print);
QCoro::Task<bool> slowLinkGlassToGlass(const Printer& print);
// Frames again after a 20 s cut and the station's CPU, from bench_session.
QCoro::Task<bool> sessionFigures(const Printer& print);

} // namespace nidora::bench::network
