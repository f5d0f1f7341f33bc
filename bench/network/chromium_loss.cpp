// Chromium → Chromium under the same 10 % UDP loss: chromium_pair.mjs (playwright-core driving
// Debian's Chromium) in this run's namespace; the loss starts once its frames flow.

#include "network_figures.h"

#include "udp_loss_on_loopback.h"

#include <QCoroTimer>
#include <QElapsedTimer>
#include <QProcess>

namespace nidora::bench::network {

namespace {

constexpr int kLossPercent = 10;
constexpr int kSeconds = 60;

// The next JSON object line the script printed, or null after `timeoutMs`.
QCoro::Task<Json> nextLine(QProcess& script, int timeoutMs)
{
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < timeoutMs && script.state() != QProcess::NotRunning) {
        if (script.canReadLine()) {
            const Json line = Json::parse(script.readLine().toStdString(), nullptr, false);
            if (line.is_object())
                co_return line;
            continue;
        }
        co_await QCoro::sleepFor(std::chrono::milliseconds(50));
    }
    co_return Json(nullptr);
}

} // namespace

QCoro::Task<bool> chromiumLoss(const Printer& print)
{
    const Json failed{{"name", "loss_10pct_stalls"}, {"peers", "Chromium -> Chromium"}};
    QProcess script;
    script.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    script.start(QStringLiteral("node"), {QStringLiteral(NIDORA_SOURCE_DIR "/bench/network/chromium_pair.mjs"), QString::number(kSeconds)});
    const Json ready = co_await nextLine(script, 90000);
    if (!ready.is_object() || !ready.value("ready", false)) {
        Json figure = failed;
        figure["error"] = "Chromium showed no picture (is /usr/bin/chromium installed and web/node_modules set up?)";
        print(figure);
        script.kill();
        script.waitForFinished(10000);
        co_return false;
    }
    UdpLossOnLoopback loss(kLossPercent);
    script.write("go\n");
    Json measured; // (g++ 12 mishandles co_await inside a conditional expression)
    if (loss.error.isEmpty())
        measured = co_await nextLine(script, (kSeconds + 60) * 1000);
    script.closeWriteChannel();
    if (!script.waitForFinished(30000)) {
        script.kill();
        script.waitForFinished(10000);
    }
    Json figure = failed;
    figure["loss_percent"] = kLossPercent;
    figure["seconds"] = kSeconds;
    if (!measured.is_object()) {
        figure["error"] = loss.error.isEmpty() ? "no figures from Chromium" : loss.error.toStdString();
        print(figure);
        co_return false;
    }
    figure.update(measured);
    print(figure);
    co_return true;
}

} // namespace nidora::bench::network
