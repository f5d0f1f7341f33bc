// Media on impaired links, one figure per JSON line: our engine and Chromium, each against
// itself, under 10 % UDP loss; ours on a 1 Mbit/s line with 40 ms of delay; frames again after
// a 20 s cut and the station's CPU without a viewer (bench_session's). Runs in network
// namespaces of its own (as root), so nothing it impairs is the host's.

#include "fault_network.h"
#include "network_figures.h"

#include <QCoroTask>
#include <QGuiApplication>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv)
{
    FaultNetwork::enterPrivateNamespaces(argc, argv);
    qputenv("NIDORA_PRIVATE_NETNS", "1"); // the loopback here is this run's own
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const nidora::bench::network::Printer print = [](const nidora::bench::network::Json& figure) {
        std::printf("%s\n", figure.dump().c_str());
        std::fflush(stdout);
    };
    // Figures named on the command line (loss, chromium_loss, ours_to_chromium_loss, slow_link,
    // slow_link_glass_to_glass, chromium_cut, session), or all of them.
    const QStringList names = QCoreApplication::arguments().mid(1);
    const auto wanted = [&](const char* name) { return names.isEmpty() || names.contains(QLatin1String(name)); };
    int failures = 0;
    auto run = [&]() -> QCoro::Task<void> {
        if (wanted("loss"))
            failures += (co_await nidora::bench::network::lossyLoopback(print)) ? 0 : 1;
        if (wanted("chromium_loss"))
            failures += (co_await nidora::bench::network::chromiumLoss(print)) ? 0 : 1;
        if (wanted("ours_to_chromium_loss"))
            failures += (co_await nidora::bench::network::oursToChromiumLoss(print)) ? 0 : 1;
        if (wanted("slow_link"))
            failures += (co_await nidora::bench::network::slowLink(print)) ? 0 : 1;
        if (wanted("chromium_cut"))
            failures += (co_await nidora::bench::network::chromiumCut(print)) ? 0 : 1;
        if (wanted("session"))
            failures += (co_await nidora::bench::network::sessionFigures(print)) ? 0 : 1;
        if (wanted("slow_link_glass_to_glass"))
            failures += (co_await nidora::bench::network::slowLinkGlassToGlass(print)) ? 0 : 1;
        QCoreApplication::exit(failures);
    };
    QTimer::singleShot(0, [&] { QCoro::Task<void> task = run(); Q_UNUSED(task); });
    return app.exec();
}
