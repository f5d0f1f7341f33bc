/*
 * Runs openssl through a shell script in a temporary folder to make a CA and a server certificate
 * signed by it, then hands out the file paths. The constructor blocks until the files exist or
 * throws.
 */
#pragma once

#include <QProcess>
#include <QTemporaryDir>

#include <stdexcept>

// A certificate authority made for one test, and a server certificate it signed for 127.0.0.1.
class ThrowawayCa
{
public:
    ThrowawayCa()
    {
        // set -e makes any failing step end the script with a nonzero code. The address is also
        // written as an IP subjectAltName, since TLS clients match an IP host against that entry.
        const QString script = QStringLiteral(
            "set -e\n"
            "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout ca.key -out ca.pem"
            " -days 2 -subj '/CN=Nidora test CA' 2>/dev/null\n"
            "openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout server.key -out server.csr"
            " -subj '/CN=127.0.0.1' 2>/dev/null\n"
            "printf 'subjectAltName=IP:127.0.0.1\\nbasicConstraints=CA:FALSE\\n' > server.ext\n"
            "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 2"
            " -extfile server.ext 2>/dev/null\n");
        QProcess openssl;
        openssl.setWorkingDirectory(m_dir.path());
        openssl.start(QStringLiteral("sh"), {QStringLiteral("-c"), script});
        if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0)
            throw std::runtime_error("openssl could not make the test certificates");
    }

    QString caFile() const { return m_dir.filePath(QStringLiteral("ca.pem")); }
    QString serverCertificate() const { return m_dir.filePath(QStringLiteral("server.pem")); }
    QString serverKey() const { return m_dir.filePath(QStringLiteral("server.key")); }

private:
    // Deletes the files on destruction, so this object must outlive whatever still reads them.
    QTemporaryDir m_dir;
};
