/*
 * Runs the Node script behind the Chromium measurements and reads its output as one JSON object
 * per line. startChromiumPair comes first and waits for the ready line; the caller then writes
 * commands to the script's input, takes the result with nextLine and ends with finish. After a
 * failed start the process has already been killed, so finish is not needed.
 */
#include "chromium_pair.h"

#include <QCoroTimer>
#include <QElapsedTimer>

namespace nidora::bench::network {

QCoro::Task<Json> nextLine(QProcess& script, int timeoutMs)
{
    QElapsedTimer waited;
    waited.start();
    // Also gives up as soon as the script is no longer running, so a crash does not cost the full
    // timeout.
    while (waited.elapsed() < timeoutMs && script.state() != QProcess::NotRunning) {
        if (script.canReadLine()) {
            // With exceptions turned off, a line that is not JSON parses to a discarded value,
            // which is no object and is skipped.
            const Json line = Json::parse(script.readLine().toStdString(), nullptr, false);
            if (line.is_object())
                co_return line;
            continue;
        }
        co_await QCoro::sleepFor(std::chrono::milliseconds(50));
    }
    co_return Json(nullptr);
}

QCoro::Task<bool> startChromiumPair(QProcess& script, const QStringList& arguments)
{
    script.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    script.start(QStringLiteral("node"), QStringList{QStringLiteral(NIDORA_SOURCE_DIR "/bench/network/chromium_pair.mjs")} + arguments);
    const Json ready = co_await nextLine(script, 90000);
    if (ready.is_object() && ready.value("ready", false))
        co_return true;
    script.kill();
    script.waitForFinished(10000);
    co_return false;
}

void finish(QProcess& script)
{
    // The end of its input lets the script stop by itself; it is killed only after 30 s.
    script.closeWriteChannel();
    if (!script.waitForFinished(30000)) {
        script.kill();
        script.waitForFinished(10000);
    }
}

bool printLossFigure(const Printer& print, Json figure, const Json& measured, const QString& lossError)
{
    if (!measured.is_object() || !measured.contains("stalls_over_200ms")) {
        figure["error"] = lossError.isEmpty() ? "no figures from Chromium" : lossError.toStdString();
        print(figure);
        return false;
    }
    figure.update(measured);
    print(figure);
    return true;
}

} // namespace nidora::bench::network
