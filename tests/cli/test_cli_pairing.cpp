// Viewers a nidora-cli camera lets in: the answers typed on its input, and a remembered viewer
// coming back after both processes restart, over the real engine and relay.

#include "live_cli_process.h"
#include "relay_process.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace {

// Runs real camera and viewer processes against a relay and steers the camera by typing allow,
// deny, viewers and forget on its input. The outcome is read back from the JSON state lines and
// the error output of both sides. The processes report independently of each other, so a step
// first polls until the state it depends on shows up, and only then compares the remaining fields
// directly. Each test starts its own relay, so no station or PIN carries over between tests.
constexpr int sessionMs = 30000;

QStringList viewerOf(const QString& pin)
{
    return {QStringLiteral("viewer"), QStringLiteral("--pin"), pin};
}

// Looks at the latest state line only. A missing key and a null value both count as nobody
// waiting, because the default is null.
bool hasPendingViewer(LiveCliProcess& camera)
{
    return camera.last().value("pendingViewer", nlohmann::json()).is_object();
}

// SIGTERM lets the camera shut down by itself, whereas the destructor of LiveCliProcess would kill
// it.
void stop(LiveCliProcess& process)
{
    ::kill(pid_t(process.process().processId()), SIGTERM);
    // A failure here marks the test as failed but returns only from this helper, so the calling
    // test runs on.
    QVERIFY(process.process().waitForFinished(sessionMs));
}

} // namespace

class TestCliPairing : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void aPersonAnswersOnTheCamerasInput()
    {
        RelayProcess relay;
        // Started without --open, so a viewer has to be let in by an answer.
        LiveCliProcess camera({QStringLiteral("camera")}, relay.baseUrl());
        QTRY_VERIFY_WITH_TIMEOUT(camera.field("pin").size() == 6, sessionMs);
        const QString pin = camera.field("pin");

        LiveCliProcess welcome(viewerOf(pin), relay.baseUrl());
        QTRY_VERIFY_WITH_TIMEOUT(hasPendingViewer(camera), sessionMs);
        QTRY_COMPARE_WITH_TIMEOUT(welcome.field("admission"), QStringLiteral("asking"), sessionMs);
        QCOMPARE(welcome.field("notice"), QStringLiteral("Waiting for the camera's OK"));
        // An absent framesDecoded also reads as 0, so this holds before the viewer reports any
        // frames.
        QCOMPARE(welcome.frames(), qint64(0));
        QCOMPARE(camera.field("viewers"), QStringLiteral("0"));

        camera.write("allow");
        QTRY_VERIFY_WITH_TIMEOUT(welcome.frames() > 0, sessionMs);
        QTRY_COMPARE_WITH_TIMEOUT(welcome.field("verification"), QStringLiteral("verified"), sessionMs);
        QTRY_COMPARE_WITH_TIMEOUT(camera.field("rememberedViewers"), QStringLiteral("1"), sessionMs);
        // The default of 1 makes a missing key fail: the camera must state pendingViewer as null.
        QVERIFY(camera.last().value("pendingViewer", nlohmann::json(1)).is_null());
        QVERIFY(QRegularExpression(QStringLiteral("^\\d{3} \\d{3}$")).match(welcome.field("pairingCode")).hasMatch());
        QCOMPARE(camera.field("pairingCode"), welcome.field("pairingCode"));
        QCOMPARE(welcome.field("notice"), QString());

        // Given no home, this viewer gets an empty folder of its own and so arrives as a stranger,
        // not as the one just remembered.
        LiveCliProcess refused(viewerOf(pin), relay.baseUrl());
        QTRY_VERIFY_WITH_TIMEOUT(hasPendingViewer(camera), sessionMs);
        camera.write("deny");
        QVERIFY(refused.process().waitForFinished(sessionMs));
        QCOMPARE(refused.process().exitCode(), 1);
        // Output that arrived before the exit can still be read, so these fields come from the
        // viewer's final state line.
        QCOMPARE(refused.field("admission"), QStringLiteral("denied"));
        QCOMPARE(refused.field("notice"), QStringLiteral("The camera declined"));
        QVERIFY2(refused.errors().contains(QStringLiteral("camera on PIN %1: The camera declined").arg(pin)),
                 qPrintable(refused.errors()));
        QCOMPARE(refused.frames(), qint64(0));
        QCOMPARE(camera.field("rememberedViewers"), QStringLiteral("1"));

        camera.write("deny");
        QTRY_VERIFY_WITH_TIMEOUT(camera.errors().contains(QStringLiteral("deny: no viewer is waiting")), sessionMs);
        // The secret never shows: not in the lines, not in what the camera prints.
        camera.write("viewers");
        QTRY_VERIFY_WITH_TIMEOUT(camera.errors().contains(QStringLiteral("1 remembered viewer(s)")), sessionMs);
        // Checked only after the viewers answer has arrived; before that, the absence would prove
        // nothing.
        QVERIFY(!camera.errors().contains(QStringLiteral("secret")));
        stop(camera);
    }

    void aRememberedViewerComesBackAfterBothRestart()
    {
        RelayProcess relay;
        // Declared outside the block so that the folders outlive the first pair of processes and
        // serve the second.
        QTemporaryDir cameraHome, viewerHome;
        QString pin;
        {
            LiveCliProcess camera({QStringLiteral("camera")}, relay.baseUrl(), LiveCliProcess::Sound::off, cameraHome.path());
            QTRY_VERIFY_WITH_TIMEOUT(camera.field("pin").size() == 6, sessionMs);
            pin = camera.field("pin");
            LiveCliProcess viewer(viewerOf(pin), relay.baseUrl(), LiveCliProcess::Sound::off, viewerHome.path());
            QTRY_VERIFY_WITH_TIMEOUT(hasPendingViewer(camera), sessionMs);
            camera.write("allow");
            // Both sides must report the pairing before either is stopped, or the restart might
            // have nothing to recognise.
            QTRY_COMPARE_WITH_TIMEOUT(viewer.field("verification"), QStringLiteral("verified"), sessionMs);
            QTRY_COMPARE_WITH_TIMEOUT(camera.field("rememberedViewers"), QStringLiteral("1"), sessionMs);
            viewer.process().closeWriteChannel();
            QVERIFY(viewer.process().waitForFinished(sessionMs));
            stop(camera);
        }

        // The same PIN again, so that the viewer's unchanged arguments reach the restarted
        // station.
        LiveCliProcess camera({QStringLiteral("camera"), QStringLiteral("--pin"), pin}, relay.baseUrl(),
                              LiveCliProcess::Sound::off, cameraHome.path());
        // No viewer has connected yet, so this count can only come from the data kept in
        // cameraHome.
        QTRY_COMPARE_WITH_TIMEOUT(camera.field("rememberedViewers"), QStringLiteral("1"), sessionMs);
        LiveCliProcess viewer(viewerOf(pin), relay.baseUrl(), LiveCliProcess::Sound::off, viewerHome.path());
        QTRY_VERIFY_WITH_TIMEOUT(viewer.frames() > 0, sessionMs);
        QTRY_COMPARE_WITH_TIMEOUT(viewer.field("verification"), QStringLiteral("verified"), sessionMs);
        QCOMPARE(viewer.field("pairingCode"), QString());
        // Never asked about: no line of the station had a viewer waiting.
        for (const auto& line : camera.lines())
            QVERIFY(!line.value("pendingViewer", nlohmann::json()).is_object());

        // Forgotten, it is cut off and its next attempt waits for a person again.
        camera.write("viewers");
        // The group captures the 22-character id that forget takes as its argument.
        static const QRegularExpression listed(QStringLiteral("remembered ([A-Za-z0-9_-]{22}) "));
        QTRY_VERIFY_WITH_TIMEOUT(listed.match(camera.errors()).hasMatch(), sessionMs);
        camera.write(("forget " + listed.match(camera.errors()).captured(1)).toUtf8().constData());
        QTRY_COMPARE_WITH_TIMEOUT(camera.field("rememberedViewers"), QStringLiteral("0"), sessionMs);
        QTRY_COMPARE_WITH_TIMEOUT(camera.field("viewers"), QStringLiteral("0"), sessionMs);
        // The cut-off viewer is ended first, so that two processes never share viewerHome.
        viewer.process().closeWriteChannel();
        QVERIFY(viewer.process().waitForFinished(sessionMs));
        // Same home as before: what changed is the camera's memory, not the viewer's data.
        LiveCliProcess again(viewerOf(pin), relay.baseUrl(), LiveCliProcess::Sound::off, viewerHome.path());
        QTRY_VERIFY_WITH_TIMEOUT(hasPendingViewer(camera), sessionMs);
        QTRY_COMPARE_WITH_TIMEOUT(again.field("admission"), QStringLiteral("asking"), sessionMs);
        stop(camera);
    }
};

QTEST_GUILESS_MAIN(TestCliPairing)
#include "test_cli_pairing.moc"
