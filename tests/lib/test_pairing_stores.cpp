// What a station and a viewer keep of their pairs: kept across restarts, private to the user,
// and a damaged text costs the pairs but not the app.

#include "services/pairing/camera_pairs.h"
#include "services/pairing/pairing_crypto.h"
#include "services/pairing/remembered_viewers.h"
#include "services/pairing/remembered_viewers_model.h"

#include "manual_clock.h"
#include "temp_preferences.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>

using namespace nidora;
using namespace nidora::pairing;

// Each case builds storage of its own, so no case depends on another having run. Where a case must
// prove that something was stored, it reads through a newly built holder instead of the one that
// wrote it.
class TestPairingStores : public QObject
{
    Q_OBJECT

private slots:
    void rememberedViewersSurviveARestart()
    {
        TempPreferences prefs;
        ManualClock clock;
        const QString first = newPairId();
        const QString second = newPairId();
        const QByteArray secret = newPairSecret();
        {
            // The inner block destroys this holder before the preferences are reopened, so the
            // second one has nothing but the stored text to read from.
            RememberedViewers viewers(prefs.source(), clock.clock());
            viewers.add(first, secret, QStringLiteral("Anna's phone"));
            clock.advanceSecs(5);
            viewers.add(second, newPairSecret(), QStringLiteral("Tablet"));
            // The clock moves 5 + 60 seconds after the first viewer was added. Its last sight is
            // therefore the present time and its first permission lies 65 seconds back, which
            // proves that markSeen leaves firstAllowed alone.
            clock.advanceSecs(60);
            viewers.markSeen(first);
        }
        prefs.reopen();
        RememberedViewers viewers(prefs.source(), clock.clock());
        const auto all = viewers.all();
        QCOMPARE(all.size(), size_t(2));
        // The order is checked too: the viewer seen at second 65 comes before the one added at
        // second 5.
        QCOMPARE(all[0].pairId, first);
        QCOMPARE(all[0].secret, secret);
        QCOMPARE(all[0].name, QStringLiteral("Anna's phone"));
        QCOMPARE(all[0].lastSeen, clock.now());
        QCOMPARE(all[0].firstAllowed, clock.now().addSecs(-65));
        QCOMPARE(all[1].pairId, second);

        QVERIFY(viewers.forget(first));
        // forget reports whether there was anything to remove, so repeating it gives false.
        QVERIFY(!viewers.forget(first));
        QVERIFY(!viewers.find(first));
        QVERIFY(viewers.find(second));
    }

    // Two holders of one store (two sessions) see each other's changes instead of overwriting them.
    void holdersOfOneStoreDoNotOverwriteEachOther()
    {
        TempPreferences prefs;
        CameraPairs a(prefs.source());
        // Both holders exist before either one writes. The save through b must therefore keep what
        // a stored in the meantime, or the first camera would be missing after the reopen.
        CameraPairs b(prefs.source());
        const CameraPair one{newPairId(), newPairSecret()};
        const CameraPair two{newPairId(), newPairSecret()};
        a.save(QStringLiteral("111111"), one);
        b.save(QStringLiteral("222222"), two);
        prefs.reopen();
        CameraPairs reloaded(prefs.source());
        QCOMPARE(reloaded.find(QStringLiteral("111111"))->secret, one.secret);
        QCOMPARE(reloaded.find(QStringLiteral("222222"))->pairId, two.pairId);
        QVERIFY(!reloaded.find(QStringLiteral("333333")));
        reloaded.forget(QStringLiteral("111111"));
        QVERIFY(!reloaded.find(QStringLiteral("111111")));
    }

    void damagedTextIsKeptAsideAndReadsEmpty_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::newRow("not JSON") << QStringLiteral("{\"x\":");
        QTest::newRow("not an object") << QStringLiteral("[1,2]");
        // The brackets balance, so this is well-formed JSON; the row is about its nesting, 100
        // levels deep.
        QTest::newRow("too deep") << QString(100, QLatin1Char('[')) + QString(100, QLatin1Char(']'));
    }
    void damagedTextIsKeptAsideAndReadsEmpty()
    {
        QFETCH(QString, stored);
        TempPreferences prefs;
        // The text is in place before the holder is built, so the holder meets it on its very
        // first read.
        prefs.store()->setString(QLatin1String(RememberedViewers::storeKey), stored);
        RememberedViewers viewers(prefs.source());
        QVERIFY(viewers.all().empty());
        // The copy must equal the stored text character for character, so what was in it can still
        // be looked at later.
        QCOMPARE(prefs.store()->getString(QStringLiteral("remembered_viewers_v1_damaged")), std::optional(stored));
        // The store works on: a new viewer is kept, the damaged copy stays.
        const QString pairId = newPairId();
        viewers.add(pairId, newPairSecret(), QStringLiteral("Phone"));
        QVERIFY(viewers.find(pairId));
        QCOMPARE(prefs.store()->getString(QStringLiteral("remembered_viewers_v1_damaged")), std::optional(stored));
    }

    // Entries that are not what we write (a hand-edited or truncated secret) are passed over.
    void malformedEntriesAreSkipped()
    {
        TempPreferences prefs;
        const QString good = newPairId();
        // One good entry stands beside three bad ones, each wrong in one way: a secret of the
        // wrong length, a key that is no pair id, and a value that is text instead of an object.
        // The good entry carries no times, so missing times must not count as damage.
        const nlohmann::json stored{
            {good.toStdString(), {{"secret", toBase64Url(newPairSecret()).toStdString()}, {"name", "ok"}}},
            {newPairId().toStdString(), {{"secret", "short"}}},
            {"not-a-pair-id", {{"secret", toBase64Url(newPairSecret()).toStdString()}}},
            {newPairId().toStdString(), "text"}};
        prefs.store()->setString(QLatin1String(RememberedViewers::storeKey), QString::fromStdString(stored.dump()));
        RememberedViewers viewers(prefs.source());
        const auto all = viewers.all();
        QCOMPARE(all.size(), size_t(1));
        QCOMPARE(all[0].pairId, good);
    }

    void theSecretsFileIsForThisUserOnly()
    {
        QTemporaryDir dir;
        // A real file is needed here because its permissions are the subject.
        const QString path = dir.filePath(QStringLiteral("pairing.json"));
        auto store = std::make_shared<JsonFilePreferenceStore>(path, JsonFilePreferenceStore::Access::ownerOnly);
        // The lambda holds its own shared pointer, so the store lives at least as long as the
        // source that hands it out.
        CameraPairs pairs([store] { return store; });
        pairs.save(QStringLiteral("123456"), CameraPair{newPairId(), newPairSecret()});
        const auto owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
        // Qt reports the current user's rights apart from the owner's. The user bits are masked
        // out so that the comparison covers exactly owner, group and others.
        QCOMPARE(QFile::permissions(path) & ~(QFileDevice::ReadUser | QFileDevice::WriteUser), owner);
        // A file someone opened up is closed again on the next write.
        QVERIFY(QFile::setPermissions(path, owner | QFileDevice::ReadOther | QFileDevice::ReadGroup));
        pairs.save(QStringLiteral("654321"), CameraPair{newPairId(), newPairSecret()});
        QCOMPARE(QFile::permissions(path) & ~(QFileDevice::ReadUser | QFileDevice::WriteUser), owner);
    }

    void theListShowsNamesAndTimesButNoSecrets()
    {
        TempPreferences prefs;
        ManualClock clock;
        RememberedViewers viewers(prefs.source(), clock.clock());
        // The model is built while the list is still empty, so the row checked below can only
        // arrive through a change in the viewers.
        RememberedViewersModel model(viewers);
        QSignalSpy counted(&model, &RememberedViewersModel::countChanged);
        const QString pairId = newPairId();
        viewers.add(pairId, newPairSecret(), QStringLiteral("Phone"));
        QCOMPARE(model.rowCount(), 1);
        QCOMPARE(counted.size(), 1);
        const QModelIndex row = model.index(0);
        QCOMPARE(model.data(row, RememberedViewersModel::pairIdRole).toString(), pairId);
        QCOMPARE(model.data(row, RememberedViewersModel::nameRole).toString(), QStringLiteral("Phone"));
        QCOMPARE(model.data(row, RememberedViewersModel::lastSeenRole).toDateTime(), clock.now());
        // Views ask for data by role name, so a role called "secret" would put the secret within
        // their reach.
        QVERIFY(!model.roleNames().values().contains("secret"));
        // The viewer is forgotten in the store, not in the model, which has to drop the row by
        // following it.
        viewers.forget(pairId);
        QCOMPARE(model.rowCount(), 0);
    }
};

QTEST_GUILESS_MAIN(TestPairingStores)
#include "test_pairing_stores.moc"
