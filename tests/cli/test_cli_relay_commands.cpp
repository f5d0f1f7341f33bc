#include "relay_process.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <memory>

namespace {

std::unique_ptr<QProcess> startCli(const RelayProcess& relay, const QStringList& arguments)
{
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("NIDORA_RELAY_TOKEN"), QLatin1String(RelayProcess::token));
    process->setProcessEnvironment(environment);
    process->start(QStringLiteral(NIDORA_CLI_BINARY), arguments + QStringList{QStringLiteral("--relay"), relay.baseUrl()});
    return process;
}

// Everything a signal process printed so far, one parsed JSON object per line.
QList<nlohmann::json> lines(QProcess& process, QByteArray& buffer)
{
    buffer += process.readAllStandardOutput();
    QList<nlohmann::json> parsed;
    for (const QByteArray& line : buffer.split('\n')) {
        if (!line.trimmed().isEmpty())
            parsed << nlohmann::json::parse(line.toStdString());
    }
    return parsed;
}

QString text(const nlohmann::json& value)
{
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString::fromStdString(value.dump());
}

QString peerIdOf(QProcess& process)
{
    static const QRegularExpression joined(QStringLiteral("peer id ([0-9a-z]{10})"));
    QString err;
    for (int i = 0; i < 100 && !joined.match(err).hasMatch(); ++i) {
        process.waitForReadyRead(100);
        err += QString::fromUtf8(process.readAllStandardError());
    }
    return joined.match(err).captured(1);
}

} // namespace

class TestCliRelayCommands : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void twoSignalProcessesTalk()
    {
        RelayProcess relay;
        auto camera = startCli(relay, {QStringLiteral("signal"), QStringLiteral("--role"), QStringLiteral("baby"),
                                       QStringLiteral("--room"), QStringLiteral("975310")});
        const QString cameraId = peerIdOf(*camera);
        QVERIFY(!cameraId.isEmpty());
        auto viewer = startCli(relay, {QStringLiteral("signal"), QStringLiteral("--role"), QStringLiteral("parent"),
                                       QStringLiteral("--room"), QStringLiteral("975310")});
        const QString viewerId = peerIdOf(*viewer);
        QVERIFY(!viewerId.isEmpty());

        QByteArray cameraOut, viewerOut;
        QTRY_VERIFY(!lines(*camera, cameraOut).isEmpty());
        const auto ready = lines(*camera, cameraOut).first();
        QCOMPARE(text(ready["type"]), QStringLiteral("ready"));
        QCOMPARE(text(ready["fromPeerId"]), viewerId);

        // The viewer joined after the camera: the relay told it of the camera first.
        QTRY_VERIFY(!lines(*viewer, viewerOut).isEmpty());
        const auto cameraReady = lines(*viewer, viewerOut).first();
        QCOMPARE(text(cameraReady["type"]), QStringLiteral("ready"));
        QCOMPARE(text(cameraReady["fromPeerId"]), cameraId);

        camera->write(R"({"type":"torch","roomId":"","payload":{"active":true}})" "\n");
        camera->write("not json\n");
        QTRY_COMPARE(lines(*viewer, viewerOut).size(), 2);
        const auto torch = lines(*viewer, viewerOut).at(1);
        QCOMPARE(text(torch["type"]), QStringLiteral("torch"));
        QCOMPARE(text(torch["roomId"]), QStringLiteral("975310"));
        QCOMPARE(text(torch["fromPeerId"]), cameraId);
        QVERIFY(torch["payload"]["active"] == true);

        // End of input leaves the room: the viewer hears the hang-up.
        camera->closeWriteChannel();
        QVERIFY(camera->waitForFinished(10000));
        QCOMPARE(camera->exitCode(), 0);
        QVERIFY(camera->readAllStandardError().contains("not sent"));
        QTRY_COMPARE(lines(*viewer, viewerOut).size(), 3);
        QCOMPARE(text(lines(*viewer, viewerOut).last()["type"]), QStringLiteral("hangup"));
        viewer->closeWriteChannel();
        QVERIFY(viewer->waitForFinished(10000));
    }

    void armedStateRoundTrip()
    {
        RelayProcess relay;
        const auto run = [&](const QStringList& arguments) {
            auto process = startCli(relay, arguments);
            process->waitForFinished(20000);
            return std::pair{process->exitCode(), QString::fromUtf8(process->readAllStandardOutput()).trimmed()};
        };
        QCOMPARE(run({QStringLiteral("armed"), QStringLiteral("get"), QStringLiteral("864202")}), std::pair(0, QStringLiteral("disarmed")));
        QCOMPARE(run({QStringLiteral("armed"), QStringLiteral("set"), QStringLiteral("864202"), QStringLiteral("on")}),
                 std::pair(0, QStringLiteral("armed")));
        QCOMPARE(run({QStringLiteral("armed"), QStringLiteral("get"), QStringLiteral("864202")}), std::pair(0, QStringLiteral("armed")));
        QCOMPARE(run({QStringLiteral("armed"), QStringLiteral("get"), QStringLiteral("86420")}), std::pair(1, QStringLiteral("unknown")));
        QCOMPARE(run({QStringLiteral("armed"), QStringLiteral("set"), QStringLiteral("864202"), QStringLiteral("maybe")}).first, 2);
    }
};

QTEST_GUILESS_MAIN(TestCliRelayCommands)
#include "test_cli_relay_commands.moc"
