// Chromium ↔ Chromium through a 20 s cut of every UDP packet on this run's loopback (the same cut
// bench_session makes between our own peers): how long after the link is back the next frame is
// presented. The page restarts ICE every 2 s while the link is down.

#include "chromium_pair.h"
#include "udp_loss_on_loopback.h"

#include <QCoroTimer>

namespace nidora::bench::network {

namespace {

constexpr std::chrono::seconds kCut{20};
constexpr int kWaitAfterS = 30; // for the next frame once healed

} // namespace

QCoro::Task<bool> chromiumCut(const Printer& print)
{
    Json figure{{"name", "frames_again_after_cut_ms"}, {"peers", "Chromium <-> Chromium"}, {"cut_s", kCut.count()},
                {"repair", "ICE restart every 2 s while disconnected"}};
    QProcess script;
    const QStringList arguments{QString::number(kWaitAfterS), QStringLiteral("cut")};
    if (!co_await startChromiumPair(script, arguments)) {
        figure["error"] = "Chromium showed no picture (is /usr/bin/chromium installed and web/node_modules set up?)";
        print(figure);
        co_return false;
    }
    script.write("go\n");
    QString error;
    {
        UdpLossOnLoopback cut(100);
        error = cut.error;
        if (error.isEmpty())
            co_await QCoro::sleepFor(kCut);
    }
    script.write("healed\n");
    Json measured;
    if (error.isEmpty())
        measured = co_await nextLine(script, (kWaitAfterS + 30) * 1000);
    finish(script);
    if (!measured.is_object() || measured.value("frames_again_ms", Json()).is_null()) {
        figure["error"] = !error.isEmpty() ? error.toStdString() : "no frame after the cut";
        if (measured.is_object())
            figure.update(measured);
        print(figure);
        co_return false;
    }
    figure.update(measured);
    figure["target_ms"] = 1000;
    print(figure);
    co_return true;
}

} // namespace nidora::bench::network
