// What the camera station screen shows of the viewers it lets in, over stations and viewers on
// the fake engine through the real relay: the question and its answers (several viewers one after
// the other), the pairing code, remembered viewers and Remove, and the lines about viewers that
// are not verified or failed their identity check.

#include "live_device.h"
#include "manual_clock.h"
#include "relay_process.h"
#include "run_task.h"

#include "l10n/app_localizations_en.h"
#include "l10n/app_localizations_sk.h"
#include "screens/station_viewers_model.h"
#include "services/pairing/camera_pairs.h"
#include "services/pairing/pairing_crypto.h"
#include "services/pairing/remembered_viewers.h"

#include <QtTest>

using namespace nidora;

namespace {

constexpr int connectMs = 20000;

const AppLocalizationsEn english;
const AppLocalizationsSk slovak;

} // namespace

class TestStationViewersModel : public QObject
{
    Q_OBJECT

    std::unique_ptr<RelayProcess> relay;
    ManualClock clock;

    // `store`: the device's pairing file, kept across its restarts.
    std::unique_ptr<FakeMediaDevice> device(DeviceRole role, TempPreferences& store, const QString& name, bool pairing = true)
    {
        auto made = std::make_unique<FakeMediaDevice>(
            role, relay->endpoint(), std::nullopt, nullptr, [&](WebRtcController::Dependencies& dependencies) {
                dependencies.pairing.enabled = pairing;
                dependencies.pairing.store = [&store] { return store.store(); };
                dependencies.pairing.clock = clock.clock();
                dependencies.pairing.admissionTick = std::chrono::milliseconds(20);
                dependencies.pairing.proofLimit = std::chrono::milliseconds(3000);
                dependencies.pairing.deviceName = [name] { return name; };
            });
        if (role == DeviceRole::baby)
            runTask(made->settings.setAllowAnyViewerWithPin(false));
        runTask(made->controller->initRenderers());
        return made;
    }
    std::unique_ptr<FakeMediaDevice> station(TempPreferences& store, std::optional<QString> pin = {}, bool pairing = true)
    {
        auto made = device(DeviceRole::baby, store, QStringLiteral("Nursery"), pairing);
        runTask(made->controller->startSession(pin));
        return made;
    }
    std::unique_ptr<FakeMediaDevice> viewer(TempPreferences& store, const FakeMediaDevice& of, const QString& name,
                                            bool pairing = true)
    {
        auto made = device(DeviceRole::parent, store, name, pairing);
        runTask(made->controller->startSession(of.controller->pin()));
        return made;
    }

private Q_SLOTS:
    void initTestCase() { relay = std::make_unique<RelayProcess>(); }
    void cleanupTestCase() { relay.reset(); }

    // The question, the person's yes, the pairing code both sides show, the remembered viewer,
    // and Remove ending its connection; the texts in the language of the screen.
    void allowRemembersAndRemoveEnds()
    {
        TempPreferences stationStore, viewerStore;
        auto s = station(stationStore);
        StationViewersModel model(s->controller.get(), english);
        QVERIFY(!model.questionShown());
        auto v = viewer(viewerStore, *s, QStringLiteral("Anna's phone"));

        QTRY_VERIFY_WITH_TIMEOUT(model.questionShown(), connectMs);
        QCOMPARE(model.questionText(), QStringLiteral("Anna's phone wants to watch"));
        model.setTexts(slovak);
        QCOMPARE(model.questionText(), QStringLiteral("Anna's phone chce sledovať"));
        model.setTexts(english);
        QTRY_COMPARE_WITH_TIMEOUT(v->controller->admissionName(), QStringLiteral("asking"), connectMs);

        model.allow();
        QVERIFY(!model.questionShown());
        QTRY_VERIFY_WITH_TIMEOUT(v->controller->verified() && isUp(*v->controller), connectMs);
        QTRY_COMPARE_WITH_TIMEOUT(model.remembered().size(), 1, connectMs);
        // A person compares the two screens' codes: they are the same.
        QVERIFY(!v->controller->pairingCode().isEmpty());
        QCOMPARE(model.pairingCodeText(), QStringLiteral("Pairing code: ") + v->controller->pairingCode());
        QVERIFY(model.notices().isEmpty());

        const QVariantMap row = model.remembered().at(0).toMap();
        QCOMPARE(row.value(QStringLiteral("name")).toString(), QStringLiteral("Anna's phone"));
        QCOMPARE(row.value(QStringLiteral("pairId")).toString(), s->controller->rememberedViewerStore().all().at(0).pairId);
        const QString lastSeen = row.value(QStringLiteral("lastSeenText")).toString();
        QVERIFY2(lastSeen.startsWith(QStringLiteral("Last seen ")) && lastSeen.contains(QStringLiteral("9:26")),
                 qPrintable(lastSeen));
        QVERIFY(!row.contains(QStringLiteral("secret")));

        model.remove(row.value(QStringLiteral("pairId")).toString());
        QVERIFY(model.remembered().isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(!isUp(*v->controller), connectMs);
        QTRY_VERIFY_WITH_TIMEOUT(s->controller->peers().empty(), connectMs);
    }

    // Two viewers waiting: the question is about the one that came first; once answered, about
    // the next. No answer is given to a viewer nobody was asked about.
    void waitingViewersAreAskedAboutOneAfterTheOther()
    {
        TempPreferences stationStore, annaStore, benStore;
        auto s = station(stationStore);
        StationViewersModel model(s->controller.get(), english);
        model.allow(); // nobody waits: nothing happens
        auto anna = viewer(annaStore, *s, QStringLiteral("Anna's phone"));
        QTRY_VERIFY_WITH_TIMEOUT(model.questionShown(), connectMs);
        auto ben = viewer(benStore, *s, QStringLiteral("Ben's tablet"));
        QTRY_COMPARE_WITH_TIMEOUT(s->controller->pendingViewers().size(), 2, connectMs);
        QCOMPARE(model.questionText(), QStringLiteral("Anna's phone wants to watch"));

        model.deny();
        QCOMPARE(model.questionText(), QStringLiteral("Ben's tablet wants to watch"));
        QTRY_COMPARE_WITH_TIMEOUT(anna->controller->admissionName(), QStringLiteral("denied"), connectMs);
        model.allow();
        QVERIFY(!model.questionShown());
        QTRY_VERIFY_WITH_TIMEOUT(isUp(*ben->controller), connectMs);
        QCOMPARE(anna->controller->admissionName(), QStringLiteral("denied"));
        QVERIFY(!isUp(*anna->controller));
    }

    // A viewer of the plain protocol, let in by the open setting, is not verified; a remembered
    // viewer whose proof is wrong failed its identity check. Both lines name the viewer.
    void viewersOfNoteAreNamed()
    {
        TempPreferences stationStore, plainStore;
        auto s = station(stationStore);
        StationViewersModel model(s->controller.get(), english);
        model.setAllowAnyViewerWithPin(true);
        QTRY_VERIFY_WITH_TIMEOUT(model.allowAnyViewerWithPin() && s->settings.allowAnyViewerWithPin(), connectMs);
        auto plain = viewer(plainStore, *s, QStringLiteral("Old phone"), false);
        // The hello wait, counted on the station's clock, runs out for a viewer that sends none.
        QTRY_VERIFY_WITH_TIMEOUT((clock.advanceSecs(1), model.notices() == QStringList{"Unknown device: Not verified"}),
                                 connectMs);
        plain.reset();
        QTRY_VERIFY_WITH_TIMEOUT(model.notices().isEmpty(), connectMs);
        model.setAllowAnyViewerWithPin(false);
        QTRY_VERIFY_WITH_TIMEOUT(!s->settings.allowAnyViewerWithPin(), connectMs);

        TempPreferences viewerStore;
        QString pin = *s->controller->pin();
        {
            auto v = viewer(viewerStore, *s, QStringLiteral("Anna's phone"));
            QTRY_VERIFY_WITH_TIMEOUT(model.questionShown(), connectMs);
            model.allow();
            QTRY_COMPARE_WITH_TIMEOUT(model.remembered().size(), 1, connectMs);
        }
        pairing::CameraPairs pairs([&viewerStore] { return viewerStore.store(); });
        pairs.save(pin, pairing::CameraPair{pairs.find(pin)->pairId, pairing::newPairSecret()});
        auto v = viewer(viewerStore, *s, QStringLiteral("Anna's phone"));
        QTRY_COMPARE_WITH_TIMEOUT(model.notices(), QStringList{"Anna's phone: Camera identity check failed"}, connectMs);
        model.setTexts(slovak);
        QCOMPARE(model.notices(), QStringList{"Anna's phone: Kontrola totožnosti kamery zlyhala"});
        QVERIFY(!model.questionShown());
    }
};

QTEST_MAIN(TestStationViewersModel)
#include "test_station_viewers_model.moc"
