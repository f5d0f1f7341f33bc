// nidora-cli camera and viewer against each other through a real relay, and their failures.

#include "live_cli_process.h"
#include "relay_process.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>

namespace {

constexpr int sessionMs = 30000;

} // namespace

class TestCliLiveSession : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void aCameraAndAViewerWorkAgainstEachOther()
    {
        RelayProcess relay;
        LiveCliProcess camera({QStringLiteral("camera")}, relay.baseUrl());
        QTRY_VERIFY_WITH_TIMEOUT(camera.field("pin").size() == 6, sessionMs);
        const QString pin = camera.field("pin");
        QCOMPARE(camera.field("status"), QStringLiteral("waitingPeer"));
        // The hint names everything a viewer needs to reach this station, but never the token.
        QTRY_VERIFY_WITH_TIMEOUT(camera.errors().contains(QStringLiteral("a viewer joins with")), sessionMs);
        QVERIFY2(camera.errors().contains(QStringLiteral("a viewer joins with: nidora-cli viewer --pin %1 --relay %2 --ice-address 127.0.0.1\n")
                                              .arg(pin, relay.baseUrl())),
                 qPrintable(camera.errors()));
        QVERIFY(!camera.errors().contains(QLatin1String(RelayProcess::token)));

        LiveCliProcess viewer({QStringLiteral("viewer"), QStringLiteral("--pin"), pin, QStringLiteral("--name"), QStringLiteral("Crib")},
                          relay.baseUrl());
        QTRY_COMPARE_WITH_TIMEOUT(viewer.field("status"), QStringLiteral("connected"), sessionMs);
        QTRY_VERIFY_WITH_TIMEOUT(viewer.frames() > 0, sessionMs);
        QCOMPARE(viewer.field("name"), QStringLiteral("Crib"));
        QTRY_COMPARE_WITH_TIMEOUT(camera.field("viewers"), QStringLiteral("1"), sessionMs);
        QTRY_COMPARE_WITH_TIMEOUT(viewer.field("path"), QStringLiteral("LAN"), sessionMs);

        viewer.process().write("mode nightLight\nswitch\n");
        QTRY_COMPARE_WITH_TIMEOUT(camera.field("displayMode"), QStringLiteral("nightLight"), sessionMs);
        QTRY_COMPARE_WITH_TIMEOUT(camera.field("facing"), QStringLiteral("front"), sessionMs);
        QTRY_COMPARE_WITH_TIMEOUT(viewer.field("facing"), QStringLiteral("front"), sessionMs);

        viewer.process().write("talk on\n");
        QTRY_COMPARE_WITH_TIMEOUT(viewer.field("talking"), QStringLiteral("true"), sessionMs);
        QTRY_COMPARE_WITH_TIMEOUT(camera.field("talking"), QStringLiteral("true"), sessionMs);

        viewer.process().write("bogus\n");
        QTRY_VERIFY_WITH_TIMEOUT(viewer.errors().contains(QStringLiteral("unknown command")), sessionMs);

        // End of input hangs the viewer up; the camera sees it leave.
        viewer.process().closeWriteChannel();
        QVERIFY(viewer.process().waitForFinished(sessionMs));
        QCOMPARE(viewer.process().exitCode(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(camera.field("status"), QStringLiteral("waitingPeer"), sessionMs);

        // SIGTERM hangs the camera up cleanly.
        ::kill(pid_t(camera.process().processId()), SIGTERM);
        QVERIFY(camera.process().waitForFinished(sessionMs));
        QCOMPARE(camera.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(camera.process().exitCode(), 0);
    }

    // Ended as soon as it started, while the engine still makes its DTLS certificate: the
    // process must still exit cleanly (the key generation once outlived OpenSSL's exit cleanup
    // and crashed about every other run).
    void aViewerEndedAtOnceExitsCleanly()
    {
        RelayProcess relay({QStringLiteral("--guess-exempt-loopback")});
        for (int run = 0; run < 6; ++run) {
            LiveCliProcess viewer({QStringLiteral("viewer"), QStringLiteral("--pin"), QStringLiteral("402519")},
                                  relay.baseUrl());
            viewer.process().closeWriteChannel();
            QVERIFY(viewer.process().waitForFinished(sessionMs));
            QVERIFY2(viewer.process().exitStatus() == QProcess::NormalExit && viewer.process().exitCode() == 0,
                     qPrintable(QStringLiteral("run %1: exit status %2, code %3: %4")
                                    .arg(run)
                                    .arg(viewer.process().exitStatus())
                                    .arg(viewer.process().exitCode())
                                    .arg(viewer.errors())));
        }
    }

    void aViewerWhoseStationNeverAnswersGivesUp()
    {
        RelayProcess relay({QStringLiteral("--guess-exempt-loopback")});
        LiveCliProcess viewer({QStringLiteral("viewer"), QStringLiteral("--pin"), QStringLiteral("402519"),
                           QStringLiteral("--answer-timeout"), QStringLiteral("2")},
                          relay.baseUrl());
        QVERIFY(viewer.process().waitForFinished(sessionMs));
        QCOMPARE(viewer.process().exitCode(), 1);
        QVERIFY2(viewer.errors().contains(QStringLiteral("no camera station answered on PIN 402519")), qPrintable(viewer.errors()));
    }

    void anUnreachableRelayIsNamed()
    {
        const QString url = QStringLiteral("http://127.0.0.1:9/signal.php");
        LiveCliProcess viewer({QStringLiteral("viewer"), QStringLiteral("--pin"), QStringLiteral("402519")}, url);
        QVERIFY(viewer.process().waitForFinished(sessionMs));
        QVERIFY(viewer.process().exitCode() != 0);
        QVERIFY2(viewer.errors().contains(url), qPrintable(viewer.errors()));
        QCOMPARE(viewer.errors().trimmed().count(QLatin1Char('\n')), 0);
    }

    void aMalformedPinIsRefusedBeforeAnythingIsSent()
    {
        LiveCliProcess viewer({QStringLiteral("viewer"), QStringLiteral("--pin"), QStringLiteral("12a456")},
                          QStringLiteral("http://127.0.0.1:9/signal.php"));
        QVERIFY(viewer.process().waitForFinished(sessionMs));
        QVERIFY(viewer.process().exitCode() != 0);
        QVERIFY2(viewer.errors().contains(QStringLiteral("six digits")), qPrintable(viewer.errors()));
    }
};

QTEST_GUILESS_MAIN(TestCliLiveSession)

#include "test_cli_live_session.moc"
