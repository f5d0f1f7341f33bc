/*
 * Turns the command line into a LaunchOptions value, or throws LaunchUsageError with a one-line
 * reason. parse() first lets QCommandLineParser split the whole line, then checks the options in
 * an order that matters: the role is settled, by --role or implied by --pin, before the rules that
 * depend on it. The entry point stores the result in current(), one object for the whole process.
 * Answers that also depend on the configuration or platform are worked out at each call.
 */
#include "main/launch_options.h"

#include "config/app_config.h"
#include "platform/app_platform.h"

#include <QCommandLineParser>
#include <QRegularExpression>
#include <QUrlQuery>

namespace nidora {

namespace {

// Written without the leading dashes, as QCommandLineParser expects; parse() registers and looks
// up each option through the same constant.
const QString roleOption = QStringLiteral("role");
const QString pinOption = QStringLiteral("pin");
const QString openOption = QStringLiteral("open");
const QString relayOption = QStringLiteral("relay");
const QString sourceOption = QStringLiteral("source");
const QString iceAddressOption = QStringLiteral("ice-address");
const QString noSoundOption = QStringLiteral("no-sound-output");
const QString screenshotOption = QStringLiteral("screenshot");
const QString recordOption = QStringLiteral("record");
// Counts the first PIN too: one goes to pin and at most three to otherPins.
constexpr int maxViewerPins = 4;

// A relay URL as typed may carry the access token: it is never echoed.
QString withoutToken(QString text)
{
    // The value ends at the next & or #, so "?token=abc&x=1" becomes "?token=***&x=1" and the rest
    // stays readable in the error.
    static const QRegularExpression token(QStringLiteral("(token=)[^&#]*"));
    return text.replace(token, QStringLiteral("\\1***"));
}

// Accepts only an absolute http or https URL with a host. Text without a scheme parses as a
// relative URL in Qt, so the scheme test refuses it.
QUrl relayEndpointFrom(const QString& text)
{
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.host().isEmpty())
        throw LaunchUsageError(("--relay: not a relay URL: \"" + withoutToken(text) + "\"").toStdString());
    // Only the key is looked for, so a URL with an empty token value is also used as typed.
    if (QUrlQuery(url).hasQueryItem(QStringLiteral("token")))
        return url;
    // Works on a copy, so the override leaves the process-wide configuration alone while the
    // endpoint is still built by the same rules as a configured one.
    AppConfig config = AppConfig::current();
    config.relayUrl = url.toString();
    return config.relayEndpoint();
}

} // namespace

QString LaunchOptions::usage()
{
    return QStringLiteral("nidora [--role camera|viewer] [--pin PIN] [--relay URL] [--source test|devices]\n"
                          "       [--ice-address A]... [--no-sound-output] [--screenshot PATH] [--record DIR]");
}

QString LaunchOptions::help()
{
    return QStringLiteral("usage: ") + usage()
           + QStringLiteral("\n\n"
                            "  --role camera|viewer   start as a camera station or a viewer at once\n"
                            "  --pin PIN              pair the viewer with this room at once (a station keeps it)\n"
                            "  --relay URL            this relay instead of the configured one\n"
                            "  --source test|devices  the test picture, or the camera and microphone when present\n"
                            "  --ice-address A        gather connection candidates on this address only (repeatable)\n"
                            "  --no-sound-output      play no received sound\n"
                            "  --screenshot PATH      save the window as PNG once the live picture shows, then end\n"
                            "  -h, --help             show this help\n");
}

// Compares the raw arguments, so help works even beside invalid options. parse() registers no help
// option and would refuse both spellings, so this has to be asked first.
bool LaunchOptions::asksForHelp(const QStringList& arguments)
{
    return arguments.contains(QStringLiteral("--help")) || arguments.contains(QStringLiteral("-h"));
}

LaunchOptions LaunchOptions::parse(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.addOption(QCommandLineOption(roleOption, QString(), QStringLiteral("camera|viewer")));
    parser.addOption(QCommandLineOption(pinOption, QString(), QStringLiteral("pin")));
    parser.addOption(QCommandLineOption(relayOption, QString(), QStringLiteral("url")));
    parser.addOption(QCommandLineOption(sourceOption, QString(), QStringLiteral("test|devices")));
    parser.addOption(QCommandLineOption(iceAddressOption, QString(), QStringLiteral("address")));
    // Without a value name the option is a bare flag that takes no argument.
    parser.addOption(QCommandLineOption(noSoundOption));
    parser.addOption(QCommandLineOption(screenshotOption, QString(), QStringLiteral("path")));
    parser.addOption(QCommandLineOption(recordOption, QString(), QStringLiteral("dir")));
    parser.addOption(QCommandLineOption(openOption));
    // parse() returns false on a bad option, where process() would end the program itself. It
    // skips the first entry as the program name, so one is put in front; otherwise the first real
    // argument would be lost.
    if (!parser.parse(QStringList{QStringLiteral("nidora")} + arguments))
        throw LaunchUsageError(parser.errorText().toStdString());
    if (!parser.positionalArguments().isEmpty())
        throw LaunchUsageError(("unexpected argument \"" + parser.positionalArguments().first() + "\"").toStdString());

    LaunchOptions options;
    if (parser.isSet(roleOption)) {
        const QString role = parser.value(roleOption);
        if (role == QLatin1String("camera"))
            options.role = DeviceRole::baby;
        else if (role == QLatin1String("viewer"))
            options.role = DeviceRole::parent;
        else
            throw LaunchUsageError(("--role must be camera or viewer, not \"" + role + "\"").toStdString());
    }
    const QStringList pins = parser.values(pinOption);
    // The first PIN fills pin and later ones keep their order in otherPins: 111111, 222222, 333333
    // gives pin 111111 and otherPins 222222, 333333. Repeated PINs are kept and count towards the
    // limit.
    for (const QString& typed : pins) {
        const QString pin = typed.trimmed();
        static const QRegularExpression sixDigits(QStringLiteral("^[0-9]{6}$"));
        if (!sixDigits.match(pin).hasMatch())
            throw LaunchUsageError(("--pin must be 6 digits, not \"" + pin + "\"").toStdString());
        if (!options.pin)
            options.pin = pin;
        else
            options.otherPins << pin;
    }
    // A PIN alone implies a viewer. This has to come before the checks below: --pin with --record
    // would otherwise fail for want of a role.
    if (options.pin && !options.role)
        options.role = DeviceRole::parent;
    if (pins.size() > 1 && options.role == DeviceRole::baby)
        throw LaunchUsageError("a camera station keeps one room: give one --pin");
    if (pins.size() > maxViewerPins)
        throw LaunchUsageError("a viewer watches up to four cameras: give one to four --pin");
    options.recordFolder = parser.value(recordOption);
    // An empty folder counts as no --record at all. --role viewer without a PIN is refused here,
    // since both are needed.
    if (!options.recordFolder.isEmpty() && (!options.pin || options.role != DeviceRole::parent))
        throw LaunchUsageError("--record needs a viewer's --pin");
    if (parser.isSet(relayOption))
        options.relayEndpoint = relayEndpointFrom(parser.value(relayOption));
    if (parser.isSet(sourceOption)) {
        const QString source = parser.value(sourceOption);
        // "devices" needs no assignment because media already starts out with that source.
        if (source == QLatin1String("test"))
            options.media.captureSource = media::MediaEngineOptions::CaptureSource::TestPattern;
        else if (source != QLatin1String("devices"))
            throw LaunchUsageError(("--source must be test or devices, not \"" + source + "\"").toStdString());
    }
    options.media.iceLocalAddresses = parser.values(iceAddressOption);
    options.media.playRemoteAudio = !parser.isSet(noSoundOption);
    options.screenshotPath = parser.value(screenshotOption);
    options.letEveryViewerIn = parser.isSet(openOption);
    // An unset role differs from baby as well, so --open on its own is refused.
    if (options.letEveryViewerIn && options.role != DeviceRole::baby)
        throw LaunchUsageError("--open is for --role camera");
    return options;
}

// Created with the defaults on first use and returned by reference, so the entry point can assign
// the parsed options over it; a read before that sees the defaults.
LaunchOptions& LaunchOptions::current()
{
    static LaunchOptions options;
    return options;
}

// An unset role counts as a viewer here; only an explicit camera role turns a desktop into a
// station.
bool LaunchOptions::desktopViewer() const
{
    return AppPlatform::isDesktopViewer() && role != DeviceRole::baby;
}

QUrl LaunchOptions::effectiveRelayEndpoint() const
{
    return relayEndpoint.value_or(AppConfig::current().relayEndpoint());
}

// Initialises media in each new LaunchOptions, before any --source is looked at.
media::MediaEngineOptions LaunchOptions::devicesOrTestPattern()
{
    media::MediaEngineOptions options;
    // The camera and microphone when the machine has them; the engine falls back to the test
    // pattern and a tone otherwise.
    options.captureSource = media::MediaEngineOptions::CaptureSource::Devices;
    return options;
}

} // namespace nidora
