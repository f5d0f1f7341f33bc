/*
 * Shared timing, statistics, CPU accounting and output for the figures. CPU use comes from
 * cumulative kernel counters, so a caller samples before and after an interval and works with the
 * difference. Where a number cannot be had, the helpers return -1, which rounding leaves unchanged
 * and which therefore reaches the printed JSON as a visible marker.
 */
#include "bench_support.h"

#include <QCoroSignal>
#include <QCoroTimer>
#include <QTimer>
#include <QDir>
#include <QFile>
#include <QThread>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <optional>
#include <vector>
#include <sstream>

namespace nidora::bench {

QString BenchContext::newHome(const QString& name) const
{
    const QString home = dataRoot + QLatin1Char('/') + name;
    for (const char* sub : {"data", "config", "state"})
        QDir().mkpath(home + QLatin1Char('/') + QLatin1String(sub));
    return home;
}

void printFigure(const BenchContext& context, Json figure)
{
    figure["network"] = context.privateNetwork ? "private namespace, loopback only" : "host loopback";
    std::printf("%s\n", figure.dump().c_str());
    // Flushed at once so that each finished figure gets out even when standard output is a pipe
    // and a later figure ends the process abnormally.
    std::fflush(stdout);
}

double percentile(QList<double> samples, double p)
{
    if (samples.isEmpty())
        return -1;
    // Sorts the function's own copy, so the caller's sample order survives. With 10 samples, p =
    // 0.5 gives int(4.5 + 0.5) = 5, the sixth smallest; p = 0 gives the minimum and p = 1 the
    // maximum.
    std::sort(samples.begin(), samples.end());
    const int last = int(samples.size()) - 1;
    return samples[std::clamp(int(p * last + 0.5), 0, last)];
}

Json toJsonArray(const QList<double>& samples)
{
    Json array = Json::array();
    for (double sample : samples)
        array.push_back(rounded(sample));
    return array;
}

double rounded(double value, int decimals)
{
    const double scale = std::pow(10.0, decimals);
    return std::round(value * scale) / scale;
}

double elapsedMs(const QElapsedTimer& clock)
{
    return double(clock.nsecsElapsed()) / 1e6;
}

QCoro::Task<> preciseSleep(std::chrono::milliseconds duration)
{
    // The timer lives in the coroutine frame across the suspension. Its timeout needs the event
    // loop, so it cannot fire between start and co_await.
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    timer.start(duration);
    co_await qCoro(&timer, &QTimer::timeout);
}

QCoro::Task<bool> waitUntil(std::function<bool()> done, std::chrono::milliseconds timeout)
{
    QElapsedTimer clock;
    clock.start();
    // The condition is tested before the clock, so one that already holds returns true without
    // suspending, and one met during the last sleep still counts. Whatever done captures by
    // reference must outlive the wait.
    while (!done()) {
        if (clock.elapsed() > timeout.count())
            co_return false;
        co_await QCoro::sleepFor(std::chrono::milliseconds(10));
    }
    co_return true;
}

namespace {

// utime + stime of one /proc/.../stat file, and the name in its parentheses.
std::optional<ThreadCpu> readStat(const std::string& path)
{
    std::ifstream in(path);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto open = text.find('(');
    // The command name may hold spaces and parentheses: the fields start after the last ')'.
    const auto close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open)
        return std::nullopt;
    // Skips the parenthesis and the space after it, so the first token read is field 3 of the stat
    // line, which is why the index starts at 3.
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int index = 3; fields >> field; ++index) {
        if (index == 14)
            utime = std::stoull(field);
        else if (index == 15) {
            stime = std::stoull(field);
            // Both counters are in clock ticks: 250 ticks at 100 per second give 2.5 s.
            return ThreadCpu{text.substr(open + 1, close - open - 1), double(utime + stime) / double(sysconf(_SC_CLK_TCK))};
        }
    }
    return std::nullopt;
}

} // namespace

double processCpuSeconds(pid_t pid)
{
    const auto stat = readStat("/proc/" + std::to_string(pid) + "/stat");
    return stat ? stat->seconds : -1;
}

std::map<pid_t, ThreadCpu> threadCpuSeconds(pid_t pid)
{
    std::map<pid_t, ThreadCpu> threads;
    const std::string folder = "/proc/" + std::to_string(pid) + "/task";
    for (const QString& tid : QDir(QString::fromStdString(folder)).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        // A thread may exit between the listing and the read; it is then left out.
        if (const auto stat = readStat(folder + "/" + tid.toStdString() + "/stat"))
            threads[pid_t(tid.toInt())] = *stat;
    }
    return threads;
}

Json busiestThreads(const std::map<pid_t, ThreadCpu>& before, const std::map<pid_t, ThreadCpu>& after,
                    double seconds, int count)
{
    // Threads of the same kind (appsrc0:src, appsrc1:src, ...) count together.
    std::map<std::string, double> byName;
    for (const auto& [tid, thread] : after) {
        const auto earlier = before.find(tid);
        std::string kind = thread.name;
        kind.erase(std::remove_if(kind.begin(), kind.end(), [](char c) { return c >= '0' && c <= '9'; }), kind.end());
        // A thread missing from the first sample started in between, so its whole time counts. One
        // that ended before the second sample contributes nothing.
        byName[kind] += thread.seconds - (earlier == before.end() ? 0.0 : earlier->second.seconds);
    }
    std::vector<std::pair<std::string, double>> sorted(byName.begin(), byName.end());
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    // The ordered JSON type keeps insertion order, so the busiest kind is printed first. 0.5 CPU
    // seconds over 2 seconds become 0.25 cores.
    Json threads = Json::object();
    for (int i = 0; i < count && i < int(sorted.size()); ++i)
        threads[sorted[i].first] = rounded(sorted[i].second / seconds, 3);
    return threads;
}

MachineCpu::MachineCpu()
    : m_cores(std::max(1, QThread::idealThreadCount()))
{
    std::ifstream in("/proc/stat");
    std::string label;
    in >> label; // "cpu": all cores together
    unsigned long long value = 0;
    // Stops after eight columns because the guest times that follow are already included in the
    // user times and would count twice.
    for (int index = 0; index < 8 && in >> value; ++index) {
        m_total += double(value);
        if (index != 3 && index != 4) // idle, iowait
            m_busy += double(value);
    }
}

double MachineCpu::busyCoresSince(const MachineCpu& earlier) const
{
    // Called on the later sample. If 200 of 800 elapsed ticks were busy on 8 cores, the result is
    // 2. Without progress, as when /proc/stat could not be read, it is -1.
    const double total = m_total - earlier.m_total;
    return total > 0 ? (m_busy - earlier.m_busy) / total * m_cores : -1;
}

} // namespace nidora::bench
