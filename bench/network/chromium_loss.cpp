// Chromium → Chromium under the same 10 % UDP loss: chromium_pair.mjs (playwright-core driving
// Debian's Chromium) in this run's namespace; the loss starts once its frames flow.

#include "chromium_pair.h"
#include "udp_loss_on_loopback.h"

namespace nidora::bench::network {

namespace {

constexpr int kLossPercent = 10;
constexpr int kSeconds = 60;

} // namespace

QCoro::Task<bool> chromiumLoss(const Printer& print)
{
    Json figure{{"name", "loss_10pct_stalls"}, {"peers", "Chromium -> Chromium"}};
    QProcess script;
    const QStringList arguments{QString::number(kSeconds)};
    if (!co_await startChromiumPair(script, arguments)) {
        figure["error"] = "Chromium showed no picture (is /usr/bin/chromium installed and web/node_modules set up?)";
        print(figure);
        co_return false;
    }
    UdpLossOnLoopback loss(kLossPercent);
    script.write("go\n");
    Json measured; // (g++ 12 mishandles co_await inside a conditional expression)
    if (loss.error.isEmpty())
        measured = co_await nextLine(script, (kSeconds + 60) * 1000);
    finish(script);
    figure["loss_percent"] = kLossPercent;
    figure["seconds"] = kSeconds;
    co_return printLossFigure(print, figure, measured, loss.error);
}

} // namespace nidora::bench::network
