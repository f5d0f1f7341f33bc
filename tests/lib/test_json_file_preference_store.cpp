/*
 * Checks the JSON-backed preference store against real files in temporary folders. Values written
 * through one store object are read back through a second one opened on the same path, so those
 * checks pass only if the data reached the disk. Where a write is made to fail, the same object is
 * asked again instead, to show that its memory still holds the old values. Wrong types and damaged
 * content are planted in the file by hand before a store opens it.
 */
#include "platform/default_preference_store.h"
#include "platform/json_file_preference_store.h"

#include "fixture_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace nidora;

class TestJsonFilePreferenceStore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The window sets an organisation name, nidora-cli does not: both use one file, and the file
    // the window kept before is taken over with its contents.
    void theWindowAndTheCliShareOneFile()
    {
        // On Linux, Qt takes the user's data folder from XDG_DATA_HOME. It has to point into the
        // temporary folder before defaultPreferenceFile() runs, or the test would work on the real
        // preferences of whoever runs it.
        QTemporaryDir dataHome;
        qputenv("XDG_DATA_HOME", dataHome.path().toUtf8());
        // Qt's per-application data folder is organisation/application, which gives Nidora/Nidora
        // when both names are set. The file is planted there, one level deeper than the shared
        // path expected below.
        const QString windowFile = dataHome.filePath(QStringLiteral("Nidora/Nidora/preferences.json"));
        QDir().mkpath(QFileInfo(windowFile).absolutePath());
        JsonFilePreferenceStore(windowFile).setString(QStringLiteral("lastRoomPin"), QStringLiteral("123456"));

        QCoreApplication::setApplicationName(QStringLiteral("Nidora"));
        QCoreApplication::setOrganizationName(QStringLiteral("Nidora"));
        // Asked once with and once without an organisation name, since a path built from Qt's own
        // data folder would be Nidora/Nidora in the first case and Nidora in the second.
        const QString forTheWindow = defaultPreferenceFile();
        QCoreApplication::setOrganizationName(QString());
        const QString forTheCli = defaultPreferenceFile();

        QCOMPARE(forTheWindow, dataHome.filePath(QStringLiteral("Nidora/preferences.json")));
        QCOMPARE(forTheCli, forTheWindow);
        // Equal paths alone would also pass with an empty file, so the PIN planted under the old
        // path has to be found through the new one.
        QCOMPARE(JsonFilePreferenceStore(forTheCli).getString(QStringLiteral("lastRoomPin")),
                 std::optional<QString>(QStringLiteral("123456")));
        qunsetenv("XDG_DATA_HOME");
    }

    void typesSurviveARestart()
    {
        QTemporaryDir dir;
        // Only the path is built here. The folder "nested" does not exist yet, so the store has to
        // create it in order to save.
        const QString path = dir.filePath(QStringLiteral("nested/preferences.json"));
        {
            // The inner scope destroys this store before the file is opened again, so nothing
            // below can be answered from its memory.
            JsonFilePreferenceStore store(path);
            store.setString(QStringLiteral("s"), QStringLiteral("zeleň ✓"));
            store.setBool(QStringLiteral("b"), false);
            // Larger than a 32-bit integer can hold (at most 2147483647), so narrowing anywhere on
            // the way to the file and back would change it.
            store.setInt(QStringLiteral("i"), 1734200000123);
            store.setString(QStringLiteral("gone"), QStringLiteral("x"));
            store.remove(QStringLiteral("gone"));
        }
        const JsonFilePreferenceStore reopened(path);
        QCOMPARE(reopened.getString(QStringLiteral("s")), std::optional<QString>(QStringLiteral("zeleň ✓")));
        // A stored false must come back as a value. Testing the optional for truth would only show
        // that the key exists, hence the comparison with optional(false).
        QCOMPARE(reopened.getBool(QStringLiteral("b")), std::optional<bool>(false));
        QCOMPARE(reopened.getInt(QStringLiteral("i")), std::optional<qint64>(1734200000123));
        QVERIFY(!reopened.getString(QStringLiteral("gone")));
        QVERIFY(!reopened.getString(QStringLiteral("never")));
    }

    void aValueOfAnotherTypeReadsAsNothing()
    {
        QTemporaryDir dir;
        // Well-formed JSON with an object at its root, so the store loads it as it is and the
        // mismatch shows only when a key is read: "true" and "12" are strings, 7 is a number.
        const JsonFilePreferenceStore store(
            writeFixture(dir, QStringLiteral("preferences.json"), R"({"flag":"true","count":"12","name":7,"ratio":1.5})"));
        QVERIFY(!store.getBool(QStringLiteral("flag")));
        QVERIFY(!store.getInt(QStringLiteral("count")));
        QVERIFY(!store.getString(QStringLiteral("name")));
        // A number, but not a whole one: it must read as nothing rather than be cut to 1.
        QVERIFY(!store.getInt(QStringLiteral("ratio")));
        QCOMPARE(store.getString(QStringLiteral("flag")), std::optional<QString>(QStringLiteral("true")));
    }

    void aDamagedFileIsKeptAsideAndTheStoreStartsEmpty_data()
    {
        QTest::addColumn<QByteArray>("content");
        // Cut off in the middle of a string value, as a write that stopped halfway would leave it.
        QTest::newRow("truncated") << QByteArray("{\"video_quality\":\"lo");
        // Parses without error, but the root is an array and has no keys to look up.
        QTest::newRow("not an object") << QByteArray(R"(["video_quality"])");
        // The length is given because the first byte is zero: without it QByteArray would stop
        // there and the row would test an empty file.
        QTest::newRow("binary") << QByteArray("\x00\xff\xfe", 3);
        // Valid JSON no build of ours writes: copying or comparing such a tree would overflow the stack.
        const int levels = 300000;
        // The brackets balance, so depth is the only reason to refuse this row, not a syntax
        // error.
        QTest::newRow("nested 300000 levels deep")
            << QByteArray("{\"video_quality\":") + QByteArray(levels, '[') + QByteArray(levels, ']') + QByteArray("}");
        // One well-formed object with a string of 17 * 1024 * 1024 = 17825792 characters, so only
        // its size can get it refused.
        QTest::newRow("larger than any store of ours")
            << QByteArray("{\"video_quality\":\"") + QByteArray(17 * 1024 * 1024, 'x') + QByteArray("\"}");
    }
    void aDamagedFileIsKeptAsideAndTheStoreStartsEmpty()
    {
        QFETCH(QByteArray, content);
        QTemporaryDir dir;
        const QString path = writeFixture(dir, QStringLiteral("preferences.json"), content);
        // Has to be registered before the store is constructed, because the warning comes while
        // the file is loaded. Qt Test also fails the row if the announced message never arrives,
        // so this checks the warning as well as hiding it.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Preference store damaged")));
        JsonFilePreferenceStore store(path);
        QVERIFY(!store.getString(QStringLiteral("video_quality")));

        // The content set aside must match byte for byte, the zero byte of the "binary" row
        // included, so that whatever can still be read from it is not lost.
        QFile aside(path + QStringLiteral(".damaged"));
        QVERIFY(aside.open(QIODevice::ReadOnly));
        QCOMPARE(aside.readAll(), content);

        // After starting empty the store must still be able to save: a second object finds the new
        // key in a file that loads normally again.
        store.setBool(QStringLiteral("keep_screen_on"), false);
        QCOMPARE(JsonFilePreferenceStore(path).getBool(QStringLiteral("keep_screen_on")), std::optional<bool>(false));
    }

    void everyDamagedFileIsKept()
    {
        QTemporaryDir dir;
        const QList<QByteArray> damaged{"{\"first\":", "[\"second\"]", "third"};
        QString path;
        // Each round plants another damaged file under the same name, and opening a store on it
        // has to move it aside without overwriting those of earlier rounds.
        for (const QByteArray& content : damaged) {
            path = writeFixture(dir, QStringLiteral("preferences.json"), content);
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Preference store damaged")));
            JsonFilePreferenceStore store(path);
        }
        // The first copy has no number and counting starts at 2, so damaged[0] is in ".damaged",
        // damaged[1] in ".damaged.2" and damaged[2] in ".damaged.3".
        const QStringList kept{path + QStringLiteral(".damaged"), path + QStringLiteral(".damaged.2"),
                               path + QStringLiteral(".damaged.3")};
        for (int i = 0; i < kept.size(); ++i) {
            QFile aside(kept[i]);
            QVERIFY2(aside.open(QIODevice::ReadOnly), qPrintable(kept[i]));
            QCOMPARE(aside.readAll(), damaged[i]);
        }
    }

    void anUpdateWritesAllItsKeysOrNone()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("preferences.json"));
        JsonFilePreferenceStore store(path);
        // Gives the remove() in the update below a key that really exists on disk.
        store.setString(QStringLiteral("gone"), QStringLiteral("x"));
        // The key "s" is set twice in one update: the steps apply in order and the later one wins,
        // so "two" is what is saved.
        store.apply(PreferenceUpdate()
                        .setString(QStringLiteral("s"), QStringLiteral("one"))
                        .setBool(QStringLiteral("b"), true)
                        .setInt(QStringLiteral("i"), 7)
                        .remove(QStringLiteral("gone"))
                        .setString(QStringLiteral("s"), QStringLiteral("two")));
        const JsonFilePreferenceStore reopened(path);
        QCOMPARE(reopened.getString(QStringLiteral("s")), std::optional<QString>(QStringLiteral("two")));
        QCOMPARE(reopened.getBool(QStringLiteral("b")), std::optional<bool>(true));
        QCOMPARE(reopened.getInt(QStringLiteral("i")), std::optional<qint64>(7));
        QVERIFY(!reopened.getString(QStringLiteral("gone")));

        // A folder in place of the file makes the atomic replace fail: none of the keys changes.
        QVERIFY(QFile::remove(path));
        // mkpath() cannot make a folder where a file of that name exists, which is why the file is
        // removed first.
        QVERIFY(QDir().mkpath(path));
        QVERIFY_THROWS_EXCEPTION(PreferenceStoreError,
                                 store.apply(PreferenceUpdate()
                                                 .setString(QStringLiteral("s"), QStringLiteral("three"))
                                                 .remove(QStringLiteral("b"))));
        // With a folder at the path there is no file to reopen, so the store itself is asked. Both
        // keys keep their values: neither the new "three" nor the removal of "b" may show after
        // the exception.
        QCOMPARE(store.getString(QStringLiteral("s")), std::optional<QString>(QStringLiteral("two")));
        QCOMPARE(store.getBool(QStringLiteral("b")), std::optional<bool>(true));
    }

    void aFailedWriteChangesNothing()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("preferences.json"));
        JsonFilePreferenceStore store(path);
        store.setString(QStringLiteral("k"), QStringLiteral("before"));
        // A folder in place of the file makes the atomic replace fail.
        QVERIFY(QFile::remove(path));
        QVERIFY(QDir().mkpath(path));
        // The same rule for a single setter: the error reaches the caller from the call itself,
        // and the value in memory must not run ahead of what was saved.
        QVERIFY_THROWS_EXCEPTION(PreferenceStoreError, store.setString(QStringLiteral("k"), QStringLiteral("after")));
        QCOMPARE(store.getString(QStringLiteral("k")), std::optional<QString>(QStringLiteral("before")));
    }
};

QTEST_GUILESS_MAIN(TestJsonFilePreferenceStore)
#include "test_json_file_preference_store.moc"
