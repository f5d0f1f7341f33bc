#include "memory_pools.h"

#include <QCoreApplication>
#include <QTimer>

#include <chrono>
#include <cstdlib>
#include <mutex>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace nidora::media {

namespace {

// Two: the main thread's pool and one the streaming threads share. A measured night with one
// pool stayed flat; the second keeps the main thread out of the streaming threads' lock.
constexpr int memoryPools = 2;
// Often enough that freed pages never pile up for long, rare enough to cost nothing.
constexpr std::chrono::seconds returnInterval{60};

} // namespace

void boundMemoryPools()
{
    static std::once_flag once;
    std::call_once(once, [] {
#ifdef __GLIBC__
        if (!std::getenv("MALLOC_ARENA_MAX"))
            mallopt(M_ARENA_MAX, memoryPools);
#endif
        QCoreApplication* application = QCoreApplication::instance();
        if (!application)
            return;
        auto* timer = new QTimer(application);
        timer->setInterval(returnInterval);
        QObject::connect(timer, &QTimer::timeout, timer, &returnFreeMemory);
        timer->start();
    });
}

void returnFreeMemory()
{
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

} // namespace nidora::media
