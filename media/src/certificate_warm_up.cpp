#include "certificate_warm_up.h"

#include "gst_ptr.h"

#include <QCoreApplication>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace nidora::media {

namespace {

class WarmUpThreads
{
public:
    static WarmUpThreads& instance()
    {
        static WarmUpThreads threads;
        return threads;
    }

    void start(std::function<void()> work)
    {
        std::lock_guard lock(m_mutex);
        // Threads that have finished are joined here, so an engine per test does not pile them up.
        std::erase_if(m_threads, [](Running& running) {
            if (!*running.finished)
                return false;
            running.thread.join();
            return true;
        });
        auto finished = std::make_shared<std::atomic<bool>>(false);
        m_threads.push_back({std::thread([work = std::move(work), finished] {
                                 work();
                                 *finished = true;
                             }),
                             finished});
        // The application object goes before exit runs OpenSSL's cleanup: the joins go with it.
        if (!m_joinRegistered && QCoreApplication::instance()) {
            m_joinRegistered = true;
            qAddPostRoutine(&WarmUpThreads::joinAtQuit);
        }
    }

    ~WarmUpThreads() { joinAll(); }

private:
    struct Running {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> finished;
    };

    static void joinAtQuit()
    {
        WarmUpThreads& threads = instance();
        threads.joinAll();
        std::lock_guard lock(threads.m_mutex);
        threads.m_joinRegistered = false;
    }

    void joinAll()
    {
        std::lock_guard lock(m_mutex);
        for (Running& running : m_threads)
            running.thread.join();
        m_threads.clear();
    }

    std::mutex m_mutex;
    std::vector<Running> m_threads;
    bool m_joinRegistered = false;
};

} // namespace

void warmUpCertificate(std::function<void()> done)
{
    WarmUpThreads::instance().start([done = std::move(done)] {
        // dtlsdec generates the process-wide certificate when the first one is created.
        const GstPtr<GstElement> dtls = adoptGst(gst_element_factory_make("dtlsdec", nullptr));
        done();
    });
}

} // namespace nidora::media
