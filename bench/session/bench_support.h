#pragma once

#include <QCoroTask>
#include <QElapsedTimer>
#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>

class RelayProcess;

namespace nidora::bench {

using Json = nlohmann::ordered_json;

// What every figure shares: the relay, where private homes go, and what network the run had.
struct BenchContext
{
    RelayProcess& relay;
    QString dataRoot; // a private folder for the stations' homes
    bool privateNetwork = false;
    // Fresh XDG homes for one more device process, under dataRoot.
    QString newHome(const QString& name) const;
};

// One JSON line on standard output, with the run's network added.
void printFigure(const BenchContext& context, Json figure);

// Nearest-rank percentile (p in 0..1); -1 for no samples.
double percentile(QList<double> samples, double p);
Json toJsonArray(const QList<double>& samples);
// Rounded to this many decimals, for readable figures.
double rounded(double value, int decimals = 1);

double elapsedMs(const QElapsedTimer& clock);

// A pause on a precise timer (a plain one may end up to 5 % early).
QCoro::Task<> preciseSleep(std::chrono::milliseconds duration);

// Polls until done() or the timeout; true when done.
QCoro::Task<bool> waitUntil(std::function<bool()> done, std::chrono::milliseconds timeout);

// CPU seconds (user + system) a process has used, from /proc/<pid>/stat; -1 when unreadable.
double processCpuSeconds(pid_t pid);

// CPU seconds of each thread of a process, by thread id, with the thread's name.
struct ThreadCpu
{
    std::string name;
    double seconds = 0;
};
std::map<pid_t, ThreadCpu> threadCpuSeconds(pid_t pid);
// The busiest kinds of thread (names without digits) between two samples, in cores over `seconds`, at most `count`.
Json busiestThreads(const std::map<pid_t, ThreadCpu>& before, const std::map<pid_t, ThreadCpu>& after,
                    double seconds, int count);

// Busy cores of the whole machine between two samples, from /proc/stat.
class MachineCpu
{
public:
    MachineCpu();
    double busyCoresSince(const MachineCpu& earlier) const;

private:
    double m_busy = 0;
    double m_total = 0;
    int m_cores = 1;
};

} // namespace nidora::bench
