// Prints, as one JSON document, what the web app shares with the library: every text of the
// catalogue in each language, the theme's palette and the rules of the session (timings,
// thresholds, quality presets, stored keys). The web build runs it, so the app never keeps a
// copy of its own that could drift from the library.

#include "config/defaults.h"
#include "l10n/app_localizations.h"
#include "l10n/failure_words.h"
#include "models/baby_display_mode.h"
#include "models/monitor_status.h"
#include "models/peer_signal_type.h"
#include "models/video_quality.h"
#include "providers/session_holder.h"
#include "providers/session_provider.h"
#include "screens/pairing_model.h"
#include "services/security/armed_state_sync.h"
#include "services/security/event_log_service.h"
#include "services/security/security_mode_service.h"
#include "services/security/vad_service.h"
#include "services/settings/preference_keys.h"
#include "services/signaling/signaling_service.h"
#include "services/webrtc/video_presets.h"
#include "services/webrtc/webrtc_controller.h"
#include "theme/theme_values.h"
#include "widgets/app_icon.h"

#include <QDateTime>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QLocale>
#include <QMetaMethod>
#include <QUrl>
#include <QSaveFile>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <iostream>
#include <vector>
#include <stdexcept>

namespace nidora {

using Json = nlohmann::ordered_json;

namespace {

// Lists the given enum values by name, in the order given. The unqualified `name(value)` is
// resolved for each Enum when the template is instantiated, so an enum needs its own `name`
// overload that returns a QString.
template <typename Enum>
Json enumNames(std::initializer_list<Enum> values)
{
    Json names = Json::array();
    for (Enum value : values)
        names.push_back(name(value).toStdString());
    return names;
}

// Plain number for the JSON. A coarser duration such as seconds converts on the way in (2 s
// becomes 2000), while a finer one does not compile, so no fraction is lost silently.
long long ms(std::chrono::milliseconds value)
{
    return value.count();
}

// Where one argument shows in a text: the span between the common start and the common end of
// two renderings that differ only in that argument.
struct Span
{
    // Half-open range of QChar positions in the first rendering: `from` is the first character
    // that differs, `to` is one past the last.
    qsizetype from;
    qsizetype to;
};

// Counts the characters shared at the front, then those shared at the back. "Saved 3 min" against
// "Saved 58 min" gives head 6 and tail 4; the first text has 11 characters, so the span is 6 to 7,
// exactly the "3".
Span argumentSpan(const QString& first, const QString& second)
{
    qsizetype head = 0;
    while (head < first.size() && head < second.size() && first[head] == second[head])
        ++head;
    // The tail may only use what the head left over. Otherwise a repeated character could be
    // counted from both ends and the span would end before it starts.
    qsizetype tail = 0;
    while (tail < first.size() - head && tail < second.size() - head
           && first[first.size() - 1 - tail] == second[second.size() - 1 - tail])
        ++tail;
    // Nothing of the first text is left between head and tail: the argument is ignored, or its
    // sample renders as nothing there. No placeholder could be put in its place, so the export
    // stops.
    if (head + tail == first.size())
        throw std::runtime_error("argument does not show in the text: " + first.toStdString());
    return {head, first.size() - tail};
}

// Calls one text member with the given arguments (at most four, all held in `values`).
QString callText(const AppLocalizations& texts, const QMetaMethod& method, QVariantList values)
{
    QString result;
    // Entries not filled below stay default-constructed, which invoke() takes as "no argument", so
    // the same call serves texts with fewer parameters.
    QGenericArgument args[4];
    // QGenericArgument keeps only pointers to the type name and the data. `values` is this
    // function's own copy and is left alone until invoke() returns, so the pointers stay valid.
    for (int i = 0; i < values.size(); ++i)
        args[i] = QGenericArgument(values[i].typeName(), values[i].data());
    // invoke() wants a non-const object. The direct connection runs the method at once in this
    // thread, so `result` is filled when the call returns.
    auto* target = const_cast<AppLocalizations*>(&texts);
    if (!method.invoke(target, Qt::DirectConnection, Q_RETURN_ARG(QString, result), args[0], args[1], args[2], args[3]))
        throw std::runtime_error("cannot call text " + method.name().toStdString());
    return result;
}

// Two sample values per argument type that differ in every character they render as.
std::pair<QVariant, QVariant> samples(int typeId)
{
    // The pair must differ at both its first and its last character, because argumentSpan() trims
    // whatever the two renderings share. With 13 and 18 the common "1" would stay in the text in
    // front of the placeholder; 3 and 58 share no digit.
    switch (typeId) {
    case QMetaType::QString:
        return {QStringLiteral("\x01"), QStringLiteral("\x02")};
    case QMetaType::Int:
        return {3, 58};
    case QMetaType::QDateTime:
        return {QDateTime(QDate(2031, 1, 3), QTime(3, 4)), QDateTime(QDate(2032, 11, 25), QTime(18, 47))};
    default:
        // A catalogue text with a new argument type stops the export until a pair of samples is
        // added above.
        throw std::runtime_error("no sample for argument type " + std::string(QMetaType(typeId).name()));
    }
}

// A text with arguments is written with "{name}" where each argument goes, "{name}" being the
// parameter's name in the catalogue.
QString textTemplate(const AppLocalizations& texts, const QMetaMethod& method)
{
    // The placeholders take their names from the parameter names in the method's declaration, so
    // renaming a parameter there changes the exported template too.
    const QList<QByteArray> names = method.parameterNames();
    QVariantList base;
    for (int i = 0; i < method.parameterCount(); ++i)
        base << samples(method.parameterType(i)).first;
    // The one rendering that all spans refer to. Each argument is then changed alone against it,
    // so whatever differs belongs to that argument.
    const QString rendered = callText(texts, method, base);
    std::vector<std::pair<Span, QString>> spans;
    for (int i = 0; i < method.parameterCount(); ++i) {
        // A fresh copy each round, so the argument changed in the round before is back at its
        // first sample.
        QVariantList other = base;
        other[i] = samples(method.parameterType(i)).second;
        const QString placeholder = QLatin1Char('{') + QString::fromLatin1(names[i]) + QLatin1Char('}');
        spans.emplace_back(argumentSpan(rendered, callText(texts, method, other)), placeholder);
    }
    // Right to left, so earlier spans keep their positions.
    std::sort(spans.begin(), spans.end(), [](const auto& a, const auto& b) { return a.first.from > b.first.from; });
    QString result = rendered;
    // Start of the span replaced last; the text from here on has already been rewritten. With
    // spans 5 to 6 and 8 to 9, the later one is replaced first and limit becomes 8, which the
    // earlier one, ending at 6, respects.
    qsizetype limit = result.size();
    for (const auto& [span, placeholder] : spans) {
        // Spans may touch but not overlap. An argument shown twice yields one span from its first
        // to its last appearance, so another argument standing between the two ends up here.
        if (span.to > limit)
            throw std::runtime_error("arguments overlap in the text: " + rendered.toStdString());
        result.replace(span.from, span.to - span.from, placeholder);
        limit = span.from;
    }
    return result;
}

// Finds the texts through the meta-object, so a new invokable text is exported without a change
// here. Entries are keyed by method name alone: of overloads sharing a name, only the last one
// declared would remain.
Json catalogue(const AppLocalizations& texts)
{
    Json entries = Json::object();
    const QMetaObject& meta = AppLocalizations::staticMetaObject;
    // Starting at methodOffset() leaves out the methods inherited from the base class.
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
        const QMetaMethod method = meta.method(i);
        // Signals and slots have other method types, so only invokable methods that return a
        // QString count as texts.
        if (method.methodType() != QMetaMethod::Method || method.returnType() != QMetaType::QString)
            continue;
        entries[method.name().toStdString()] = textTemplate(texts, method).toStdString();
    }
    return entries;
}

// Whole renderings of the texts whose arguments the web app formats itself (a date), so a test
// can hold the app's formatting to the library's.
Json samples()
{
    Json rejoin = Json::array();
    // The second date has a single-digit day, month, hour and minute, so zero padding shows up;
    // the first has two digits everywhere but in the minute.
    for (const QDateTime& at : {QDateTime(QDate(2026, 12, 14), QTime(21, 5)), QDateTime(QDate(2031, 1, 3), QTime(3, 4))}) {
        // `savedAt` is local time and is written without an offset, as in "2026-12-14T21:05:00",
        // so whoever reads it has to take it as local time as well.
        Json sample = {{"lastDigits", "13"}, {"savedAt", at.toString(Qt::ISODate).toStdString()}};
        for (const QString& language : AppLocalizations::supportedLanguages())
            sample[language.toStdString()] = textsFor(language).rejoinDetails(QStringLiteral("13"), at).toStdString();
        rejoin.push_back(sample);
    }
    // The failures the web app's relay client reports, as the library words them.
    Json failures = Json::array();
    for (const char* failure : {"Signaling HTTP 403", "Signaling 403: {\"error\":\"bad token\"}", "Signaling 429: slow down",
                                "Signaling HTTP 503", "Signaling 500: oops", "Failed to fetch", "NetworkError when attempting to fetch resource.",
                                "Signaling request timed out after 12000 ms", "Signaling not OK: {\"ok\":false}", "Invalid signaling response"}) {
        // The raw failure is kept beside its wordings, so a test can feed the same input to the
        // app.
        Json sample = {{"failure", failure}};
        for (const QString& language : AppLocalizations::supportedLanguages())
            sample[language.toStdString()] = failureWords(textsFor(language), QString::fromUtf8(failure)).toStdString();
        failures.push_back(sample);
    }
    return {{"rejoinDetails", rejoin}, {"failureWords", failures}};
}

Json palette()
{
    const ThemeValues* theme = ThemeValues::create(nullptr, nullptr);
    Json values = Json::object();
    const QMetaObject& meta = ThemeValues::staticMetaObject;
    // Starting at propertyOffset() leaves out inherited properties such as objectName.
    for (int i = meta.propertyOffset(); i < meta.propertyCount(); ++i) {
        const QMetaProperty property = meta.property(i);
        const QVariant value = property.read(theme);
        // HexArgb puts alpha first: opaque red is "#ffff0000", whereas CSS expects alpha last in
        // eight digits. Strings are handled before the number test because a QString also counts
        // as convertible to double. A property that fits none of the three branches is left out.
        if (property.metaType().id() == QMetaType::QColor)
            values[property.name()] = value.value<QColor>().name(QColor::HexArgb).toStdString();
        else if (property.metaType().id() == QMetaType::QString)
            values[property.name()] = value.toString().toStdString();
        else if (value.canConvert<double>())
            values[property.name()] = value.toDouble();
    }
    return values;
}

// Keyed by the same names that rules() lists under "videoQuality", so the app can look up a preset
// by enum name. A quality added to the enum has to be added both here and in that list.
Json qualityPresets()
{
    Json presets = Json::object();
    for (VideoQuality quality : {VideoQuality::low, VideoQuality::medium, VideoQuality::high}) {
        const VideoPreset& p = VideoPresets::of(quality);
        presets[name(quality).toStdString()] = {
            {"width", p.width}, {"height", p.height}, {"frameRate", p.frameRate}, {"maxBitrate", p.maxBitrate}};
    }
    return presets;
}

Json rules()
{
    // Default-constructed on purpose: the values read below are the defaults that the library's
    // own types start with.
    const SignalingService::Timings signaling;
    const WebRtcController::Timings session;
    const VadService vad;
    Json out;
    out["signaling"] = {{"reconnectPauseStepMs", ms(signaling.reconnectPauseStep)},
                        {"attemptLimitBaseMs", ms(signaling.attemptLimitBase)},
                        {"attemptLimitStepMs", ms(signaling.attemptLimitStep)},
                        {"requestLimitMs", ms(signaling.requestLimit)},
                        {"pollErrorPauseMs", ms(signaling.pollErrorPause)}};
    out["session"] = {{"iceConnectTimeoutMs", ms(session.iceConnectTimeout)},
                      {"disconnectDebounceMs", ms(session.disconnectDebounce)},
                      {"torchAutoOffMs", ms(session.torchAutoOff)},
                      {"pathRecheckMs", ms(session.pathRecheck)},
                      {"pathRetryStepMs", ms(session.pathRetryStep)},
                      {"pathFailureRetryMs", ms(session.pathFailureRetry)},
                      {"reconnectFirstDelayMs", ms(session.reconnect.firstDelay)},
                      {"reconnectMaxDelayMs", ms(session.reconnect.maxDelay)},
                      {"maxCameras", SessionProvider::maxCameras},
                      {"stationWaitMs", PairingModel::defaultStationWaitMs}};
    // Units are part of the key names. Nearly all times here are milliseconds, but the maximum age
    // of the event log is in seconds.
    out["security"] = {{"armingPeriodMs", ms(SecurityModeService::defaultArmingPeriod)},
                       {"armedSaveRetryMs", ms(ArmedStateSync::defaultRetryInterval)},
                       {"connectionLostAfterMs", ms(session.security.connectionLostAfter)},
                       {"connectionLostRingMs", ms(session.security.connectionLostRing)},
                       {"motionPollMs", ms(session.security.motionPoll)},
                       {"alertRetryMs", ms(session.security.alertRetry)},
                       {"levelPollMs", ms(session.security.levelPoll)},
                       {"motionWarmUpMs", ms(session.security.motion.warmUp)},
                       {"motionCooldownMs", ms(session.security.motion.cooldown)},
                       {"motionHoldMs", ms(session.security.motion.hold)},
                       {"motionThreshold", MotionDetector::threshold},
                       {"motionSampleWidth", MotionDetector::sampleWidth},
                       {"motionSampleHeight", MotionDetector::sampleHeight},
                       {"soundThreshold", vad.threshold()},
                       {"soundReleaseLevel", vad.releaseLevel()},
                       {"soundHoldMs", vad.holdMs()},
                       {"eventLogMaxEvents", EventLogService::maxEvents},
                       {"eventLogMaxAgeSeconds", EventLogService::maxAgeSeconds}};
    out["qualityPresets"] = qualityPresets();
    // The left side is the fixed name the app looks up, the right side the key string used in
    // storage.
    out["preferenceKeys"] = {{"videoQuality", prefkeys::videoQuality},
                             {"cryAlertsEnabled", prefkeys::cryAlertsEnabled},
                             {"keepScreenOn", prefkeys::keepScreenOn},
                             {"connectionLostAlarmEnabled", prefkeys::connectionLostAlarmEnabled},
                             {"lastRoomPin", prefkeys::lastRoomPin},
                             {"lastRoomLabel", prefkeys::lastRoomLabel},
                             {"lastRoomAtMs", prefkeys::lastRoomAtMs},
                             {"eventLog", prefkeys::eventLog},
                             {"damagedEventLog", prefkeys::damagedEventLog}};
    // Of the default relay address only the path is written, not the scheme or host.
    const QUrl relayUrl(QString::fromLatin1(defaults::relayUrl));
    out["relay"] = {{"path", relayUrl.path().toStdString()}, {"defaultToken", defaults::relayToken}};
    Json signalTypes = Json::array();
    // Relies on `unknown` being the last enumerator and on the values running from 0 without gaps.
    // A type added after it would be missing from the export.
    for (int i = 0; i <= int(PeerSignalType::unknown); ++i)
        signalTypes.push_back(name(PeerSignalType(i)).toStdString());
    out["enums"] = {{"peerSignalType", signalTypes},
        {"videoQuality", enumNames({VideoQuality::low, VideoQuality::medium, VideoQuality::high})},
        {"displayMode", enumNames({BabyDisplayMode::normal, BabyDisplayMode::black, BabyDisplayMode::nightLight})},
        {"monitorStatus", enumNames({MonitorStatus::idle, MonitorStatus::waitingPeer, MonitorStatus::negotiating,
                                     MonitorStatus::connected, MonitorStatus::reconnecting, MonitorStatus::error})}};
    return out;
}

// The screens' line icons, white on transparent (the page tints them through CSS masks), and the
// app's mark at the sizes an installed app needs.
void writeIcons(const QString& folder)
{
    // Each entry serves both as the AppIcon name and as the file name, so renaming one also
    // changes the file the page has to load.
    static const char* const lineIcons[] = {
        "settings", "back", "chevronRight", "videoCamera", "phone", "desktop", "eye", "eyeOff", "cameraSwitch",
        "callEnd", "fullscreen", "fullscreenExit", "torchOn", "torchOff", "mic", "micFilled", "close", "addCamera",
        "grid", "checkCircle", "moon", "shield", "shieldFilled", "timer", "speaker", "link", "linkOff", "history"};
    // mkpath() also creates missing parent folders and succeeds when the folder is already there.
    if (!QDir().mkpath(folder))
        throw std::runtime_error("cannot make " + folder.toStdString());
    const auto render = [&](const char* name, int side, const QString& file) {
        AppIcon icon;
        icon.setName(QString::fromLatin1(name));
        icon.setColor(Qt::white);
        icon.setSize(QSizeF(side, side));
        QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds uninitialised pixels; without this fill the background would be
        // random instead of transparent.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        icon.paint(&painter);
        // Painting has to be finished before the image is saved, since the painter is still active
        // on it until here.
        painter.end();
        // The image format follows from the ".png" suffix of the file name.
        if (!image.save(folder + QLatin1Char('/') + file))
            throw std::runtime_error("cannot write icon " + file.toStdString());
    };
    for (const char* name : lineIcons)
        render(name, 96, QString::fromLatin1(name) + QStringLiteral(".png"));
    for (int side : {192, 512})
        render("app", side, QStringLiteral("app-%1.png").arg(side));
}

} // namespace

} // namespace nidora

// Returns 2 for a wrong call, 1 when any step throws and 0 on success, so a build can stop on
// failure. The JSON is committed before the icons are drawn: if an icon fails, the new JSON is
// already in place although the result is 1.
int main(int argc, char** argv)
{
    using namespace nidora;
    if (argc != 3) {
        std::cerr << "usage: export_shared OUTPUT.json ICON_FOLDER\n";
        return 2;
    }
    // Icons are painted without a screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The constructor picks the platform plugin, so the variable has to be set before this line. A
    // value set by the caller is kept.
    QGuiApplication app(argc, argv);
    try {
        Json document;
        Json texts = Json::object();
        for (const QString& language : AppLocalizations::supportedLanguages())
            texts[language.toStdString()] = catalogue(textsFor(language));
        document["texts"] = texts;
        document["samples"] = samples();
        document["theme"] = palette();
        document["rules"] = rules();
        // QSaveFile writes to a temporary file and puts it in place on commit(), so a failure
        // before that leaves an earlier output untouched.
        QSaveFile file(QString::fromLocal8Bit(argv[1]));
        const std::string text = document.dump(1) + '\n';
        // The checks run in order and stop at the first failure: open, a write of the full length,
        // then commit.
        if (!file.open(QIODevice::WriteOnly) || file.write(text.data(), qint64(text.size())) != qint64(text.size())
            || !file.commit())
            throw std::runtime_error("cannot write " + std::string(argv[1]) + ": " + file.errorString().toStdString());
        writeIcons(QString::fromLocal8Bit(argv[2]));
    } catch (const std::exception& error) {
        std::cerr << "export_shared: " << error.what() << '\n';
        return 1;
    }
    return 0;
}
