#include "certificate_warm_up.h"

#include <gst/gst.h>
#include <openssl/crypto.h>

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
    // OpenSSL registers its exit cleanup when it is initialized. Initializing it before this
    // object exists puts our destructor, and so the joins, ahead of that cleanup at exit.
    static WarmUpThreads& instance()
    {
        static const bool openSslReady = OPENSSL_init_crypto(0, nullptr) == 1;
        (void)openSslReady;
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
    }

    ~WarmUpThreads()
    {
        std::lock_guard lock(m_mutex);
        for (Running& running : m_threads)
            running.thread.join();
    }

private:
    struct Running {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> finished;
    };
    std::mutex m_mutex;
    std::vector<Running> m_threads;
};

} // namespace

void warmUpCertificate(std::function<void()> done)
{
    WarmUpThreads::instance().start([done = std::move(done)] {
        // dtlsdec generates the process-wide certificate when the first one is created.
        if (GstElement* dtls = gst_element_factory_make("dtlsdec", nullptr))
            gst_object_unref(dtls);
        done();
    });
}

} // namespace nidora::media
