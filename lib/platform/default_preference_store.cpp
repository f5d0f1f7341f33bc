#include "platform/default_preference_store.h"

#include "platform/json_file_preference_store.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace nidora {

namespace {

const QString folderName = QStringLiteral("Nidora");
const QString fileName = QStringLiteral("preferences.json");

// Where the window kept its preferences while it set an organisation name of its own; the first
// start with the shared folder takes that file over, so the last room and history stay.
void adoptWindowPreferences(const QString& dataHome, const QString& file)
{
    const QString windowFile = dataHome + QLatin1Char('/') + folderName + QLatin1Char('/') + folderName
                               + QLatin1Char('/') + fileName;
    if (QFile::exists(file) || !QFile::exists(windowFile))
        return;
    QDir().mkpath(QFileInfo(file).absolutePath());
    QFile::rename(windowFile, file);
}

} // namespace

QString defaultPreferenceFile()
{
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    const QString file = dataHome + QLatin1Char('/') + folderName + QLatin1Char('/') + fileName;
    adoptWindowPreferences(dataHome, file);
    return file;
}

std::shared_ptr<PreferenceStore> defaultPreferenceStore()
{
    static std::shared_ptr<PreferenceStore> store;
    if (!store)
        store = std::make_shared<JsonFilePreferenceStore>(defaultPreferenceFile());
    return store;
}

PreferenceStoreSource defaultPreferenceStoreSource()
{
    return &defaultPreferenceStore;
}

} // namespace nidora
