// bench_session: the live session end to end, through a real nidora-relay process and the
// library's controllers as the app drives them (SessionProvider, WebRtcController, real timings,
// nidora-cli's engine options). One JSON line per figure:
//   join_to_first_frame_ms  a viewer adds a camera by PIN → its first decoded frame, median of 10
//                           (the station is `nidora-cli camera` in its own process)
//   glass_to_glass_ms       capture (frame counter drawn in) → the viewer's renderer, p50/p90
//   link_recovery_ms        both ends cut for 10 s: first restart attempt → first new frame
//   frames_again_after_cut_ms  both ends cut for 20 s: end of the cut → first new frame
//   station_cpu             `nidora-cli camera`'s CPU with 1 and with 4 viewers of equal quality
//   connection_lost_alarm_ms  an armed viewer's station killed with SIGKILL → the viewer's alarm
// Names given as arguments run only those figures. Runs itself in a private network namespace
// with only loopback when the system allows it. The library's debug lines are off unless
// QT_LOGGING_RULES asks for them. Exits 1 when a figure could not be measured as asked (a viewer
// that never connected, ...).

#include "bench_device.h"
#include "figures.h"
#include "relay_process.h"

#include "services/webrtc/webrtc_controller.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QCoroTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace nidora;
using namespace nidora::bench;

namespace {

constexpr const char* netnsVariable = "NIDORA_BENCH_NETNS";

// Starts this program again inside `unshare -n` with only lo up; returns only when it cannot.
void reexecInPrivateNetwork(char** argv)
{
    if (qEnvironmentVariableIsSet(netnsVariable))
        return;
    if (std::system("unshare -n sh -c 'ip link set lo up' >/dev/null 2>&1") != 0) {
        std::fprintf(stderr, "bench_session: private network namespace not permitted; running on the host's loopback\n");
        qputenv(netnsVariable, "0");
        return;
    }
    qputenv(netnsVariable, "0"); // unless the exec below happens
    char self[4096];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0)
        return;
    self[length] = '\0';
    std::vector<char*> arguments{const_cast<char*>("unshare"), const_cast<char*>("-n"), const_cast<char*>("sh"),
                                 const_cast<char*>("-c"), const_cast<char*>("ip link set lo up && exec \"$0\" \"$@\""),
                                 self};
    for (char** argument = argv + 1; *argument; ++argument)
        arguments.push_back(*argument);
    arguments.push_back(nullptr);
    qputenv(netnsVariable, "1");
    execvp("unshare", arguments.data());
    std::perror("bench_session: unshare");
    qputenv(netnsVariable, "0");
}

const QStringList figureNames{QStringLiteral("join_to_first_frame"), QStringLiteral("glass_to_glass"),
                              QStringLiteral("link_recovery"), QStringLiteral("station_cpu"),
                              QStringLiteral("connection_lost_alarm")};

// The relay and stations this process started, when it gives up without unwinding.
void terminateChildren()
{
    const QString self = QString::number(getpid());
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool numeric = false;
        const pid_t pid = pid_t(entry.toInt(&numeric));
        if (!numeric)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields.at(1) == self.toLatin1())
            kill(pid, SIGTERM);
    }
}

QCoro::Task<bool> inProcessFigures(const BenchContext& context, const QStringList& wanted)
{
    BenchDevice station(BenchDevice::Kind::station, context.relay.endpoint(), true);
    BenchDevice viewer(BenchDevice::Kind::viewer, context.relay.endpoint());
    const QString pin = co_await station.startStation();
    co_await viewer.prepareViewer();
    InProcessSession session{station, viewer, station.provider().babyController(), nullptr};
    session.viewerController = co_await viewer.provider().addParentCam(pin);
    std::function<bool()> up = [&session] {
        return session.stationController->status() == MonitorStatus::connected
               && session.viewerController->status() == MonitorStatus::connected
               && session.viewerController->remoteRenderer()->frameCount() > 10;
    };
    if (!co_await waitUntil(up, std::chrono::seconds(30))) {
        std::fprintf(stderr, "bench_session: the in-process station and viewer did not connect\n");
        co_return false;
    }
    bool ok = true;
    if (wanted.contains(QStringLiteral("glass_to_glass")))
        ok = co_await glassToGlass(context, session) && ok;
    if (wanted.contains(QStringLiteral("link_recovery")))
        ok = co_await linkRecovery(context, session) && ok;
    co_await viewer.hangUp();
    co_await station.hangUp();
    co_return ok;
}

QCoro::Task<int> run(QStringList wanted)
{
    try {
        co_await initAppServices();
        QTemporaryDir root;
        RelayProcess relay(QStringList{QStringLiteral("--guess-exempt-loopback")});
        const BenchContext context{relay, root.path(), qgetenv(netnsVariable) == "1"};
        bool ok = true;
        if (wanted.contains(QStringLiteral("join_to_first_frame")))
            ok = co_await joinToFirstFrame(context) && ok;
        if (wanted.contains(QStringLiteral("glass_to_glass")) || wanted.contains(QStringLiteral("link_recovery")))
            ok = co_await inProcessFigures(context, wanted) && ok;
        if (wanted.contains(QStringLiteral("station_cpu")))
            ok = co_await stationCpu(context) && ok;
        if (wanted.contains(QStringLiteral("connection_lost_alarm")))
            ok = co_await connectionLostAlarm(context) && ok;
        co_return ok ? 0 : 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_session failed: %s\n", error.what());
        co_return 1;
    }
}

} // namespace

int main(int argc, char** argv)
{
    reexecInPrivateNetwork(argv);
    // The app's settings and history of every in-process device stay in a throw-away home.
    QTemporaryDir home;
    for (const char* variable : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME"}) {
        const QString folder = home.path() + QLatin1Char('/') + QLatin1String(variable);
        QDir().mkpath(folder);
        qputenv(variable, folder.toUtf8());
    }
    if (!qEnvironmentVariableIsSet("QT_LOGGING_RULES"))
        qputenv("QT_LOGGING_RULES", "nidora.*.debug=false"); // the stations' too
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Nidora"));
    QStringList wanted = app.arguments().mid(1);
    for (const QString& name : wanted) {
        if (!figureNames.contains(name)) {
            std::fprintf(stderr, "usage: bench_session [%s ...]\n", qPrintable(figureNames.join(QLatin1Char('|'))));
            return 2;
        }
    }
    if (wanted.isEmpty())
        wanted = figureNames;
    int exitCode = 1;
    QCoro::Task<> task = [](QStringList names, int& code) -> QCoro::Task<> {
        code = co_await run(names);
        QCoreApplication::quit();
    }(wanted, exitCode);
    // Whatever goes wrong, the bench ends.
    QTimer::singleShot(std::chrono::minutes(10), &app, [] {
        std::fprintf(stderr, "bench_session: gave up after 10 minutes\n");
        terminateChildren();
        QCoreApplication::exit(2);
    });
    const int loop = app.exec();
    return loop != 0 ? loop : exitCode;
}
