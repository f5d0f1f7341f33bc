/*
 * Generates DTLS certificates on background threads, so that connections seldom wait for a key.
 * warmUpCertificate() creates a dtlsdec element on one thread and has SpareCertificate make a
 * certificate on another; takeFreshCertificate() hands out that spare, or makes one on the calling
 * thread, and then orders the next. WarmUpThreads owns the threads and joins them when the
 * application object goes, or else at static destruction. Both singletons guard their state with a
 * mutex of their own.
 */
#include "certificate_warm_up.h"

#include "gst_ptr.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>

#include <QCoreApplication>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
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

    // `work` must not throw, since an exception that leaves a std::thread ends the process. It
    // must not call start() either: joinAll() holds m_mutex while it waits for the thread, so the
    // two would block each other.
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
        // Shared with the thread, because the Running entry may move inside the vector or be
        // erased while the thread still holds the flag.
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
        // Locked only now, as joinAll() takes the same non-recursive mutex. Clearing the flag lets
        // a later application object register the routine again.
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

template <typename T, void (*Free)(T*)>
using OpenSslPtr = std::unique_ptr<T, std::integral_constant<decltype(Free), Free>>;

void check(bool ok, const char* step)
{
    if (!ok)
        throw std::runtime_error(std::string("DTLS certificate: ") + step + " failed");
}

// Self-signed, ECDSA P-256 as browsers make theirs: quick to generate and to handshake with.
std::string makeCertificatePem()
{
    const OpenSslPtr<EVP_PKEY, EVP_PKEY_free> key(EVP_EC_gen("P-256"));
    check(key != nullptr, "key generation");
    const OpenSslPtr<X509, X509_free> certificate(X509_new());
    check(certificate != nullptr, "X509_new");
    unsigned char serial[8];
    check(RAND_bytes(serial, sizeof serial) == 1, "serial number");
    // Clearing the top bit keeps the number below 2^63, so it encodes as a positive integer in at
    // most eight bytes, without a leading zero byte.
    serial[0] &= 0x7f;
    const OpenSslPtr<BIGNUM, BN_free> serialNumber(BN_bin2bn(serial, sizeof serial, nullptr));
    check(serialNumber && BN_to_ASN1_INTEGER(serialNumber.get(), X509_get_serialNumber(certificate.get())), "serial number");
    // The field counts from zero: 2 stands for X.509 version 3.
    check(X509_set_version(certificate.get(), 2) == 1, "version");
    // A day back allows for clocks that disagree; a month ahead outlives any session.
    check(X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -24L * 3600) != nullptr, "validity");
    check(X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 30L * 24 * 3600) != nullptr, "validity");
    X509_NAME* name = X509_get_subject_name(certificate.get());
    check(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("nidora"), -1, -1, 0) == 1,
          "subject");
    check(X509_set_issuer_name(certificate.get(), name) == 1, "issuer");
    check(X509_set_pubkey(certificate.get(), key.get()) == 1, "public key");
    // Signing comes last because the signature covers the fields set above; changing one
    // afterwards would invalidate it. The call returns the signature's size, hence the test for
    // more than 0.
    check(X509_sign(certificate.get(), key.get(), EVP_sha256()) > 0, "signature");
    const OpenSslPtr<BIO, BIO_free_all> pem(BIO_new(BIO_s_mem()));
    check(pem && PEM_write_bio_X509(pem.get(), certificate.get()) == 1
              && PEM_write_bio_PrivateKey(pem.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1,
          "PEM encoding");
    char* data = nullptr;
    // `data` points into the BIO's own memory, so the text is copied out before `pem` is freed.
    const long length = BIO_get_mem_data(pem.get(), &data);
    return std::string(data, std::size_t(length));
}

// The certificate made ahead for the next restart.
class SpareCertificate
{
public:
    static SpareCertificate& instance()
    {
        static SpareCertificate spare;
        return spare;
    }

    // Empties m_ready under the lock, so a spare goes to one caller only and no two restarts share
    // a fingerprint. A key made here is generated after the lock is released, which keeps other
    // callers from waiting for it.
    std::string take()
    {
        std::optional<std::string> taken;
        {
            std::lock_guard lock(m_mutex);
            taken = std::exchange(m_ready, std::nullopt);
        }
        if (!taken) // restarts back to back, or none made yet: this one waits for its key
            taken = makeCertificatePem();
        prepare();
        return *taken;
    }

    // Keeps at most one spare, ready or in the making. The test and the setting of m_making share
    // one lock, so two callers cannot both start a thread.
    void prepare()
    {
        {
            std::lock_guard lock(m_mutex);
            if (m_making || m_ready)
                return;
            m_making = true;
        }
        WarmUpThreads::instance().start([this] {
            std::optional<std::string> made;
            try {
                made = makeCertificatePem();
            } catch (const std::exception&) {
                // take() makes one itself and reports the failure there.
            }
            std::lock_guard lock(m_mutex);
            // After a failure `made` is empty and m_making is cleared, so the next prepare() tries
            // again.
            m_ready = std::move(made);
            m_making = false;
        });
    }

private:
    std::mutex m_mutex;
    std::optional<std::string> m_ready;
    bool m_making = false;
};

} // namespace

std::string takeFreshCertificate()
{
    return SpareCertificate::instance().take();
}

std::string certificateFingerprint(const std::string& pem)
{
    const OpenSslPtr<BIO, BIO_free_all> input(BIO_new_mem_buf(pem.data(), int(pem.size())));
    // Reads the certificate block alone and hashes its binary form, so a private key after it in
    // `pem` does not change the result.
    const OpenSslPtr<X509, X509_free> certificate(input ? PEM_read_bio_X509(input.get(), nullptr, nullptr, nullptr) : nullptr);
    check(certificate != nullptr, "reading the certificate");
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    check(X509_digest(certificate.get(), EVP_sha256(), digest, &length) == 1, "digest");
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string text = "sha-256 ";
    for (unsigned int i = 0; i < length; ++i) {
        if (i > 0)
            text += ':';
        // High half first: 0x4A becomes "4A". The 32 bytes of SHA-256 give 64 digits and 31 colons
        // after the prefix.
        text += hex[digest[i] >> 4];
        text += hex[digest[i] & 0xf];
    }
    return text;
}

// `done` runs on the worker thread, not the caller's, and must be callable, as an empty function
// would throw there. It is bound by the rules for work given to start(), so it must not call
// takeFreshCertificate(), which can start a thread.
void warmUpCertificate(std::function<void()> done)
{
    WarmUpThreads::instance().start([done = std::move(done)] {
        // dtlsdec generates the process-wide certificate when the first one is created.
        const GstPtr<GstElement> dtls = adoptGst(gst_element_factory_make("dtlsdec", nullptr));
        done();
    });
    SpareCertificate::instance().prepare();
}

} // namespace nidora::media
