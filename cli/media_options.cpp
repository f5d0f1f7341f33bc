/*
 * Declares the media options on a command-line parser and turns the parsed values into engine
 * options. addMediaOptions() has to run before parsing, and mediaEngineOptions() afterwards on the
 * same parser. A command that does not capture leaves out the two source options, and the reading
 * side notices this from the parser's option names, not from a second flag. A refused value ends
 * in an exception, so no half-filled options are returned.
 */
#include "media_options.h"

#include "cli_command.h"

namespace nidora::cli {

namespace {

// As long as a browser waits before it gives up on consent: a link that comes back sooner
// carries on at once on the transport it had, with no restart for the peer to follow.
constexpr int defaultFailedAfterSeconds = 30;

} // namespace

void addMediaOptions(QCommandLineParser& parser, bool withSource)
{
    if (withSource) {
        parser.addOption(QCommandLineOption(QStringLiteral("source"),
                                            QStringLiteral("Capture from the test pattern (default), from noise no encoder compresses "
                                                           "(to measure slow links), or the v4l2 camera and microphone."),
                                            QStringLiteral("test|noise|v4l2"), QStringLiteral("test")));
        parser.addOption(QCommandLineOption(QStringLiteral("stamp-capture-time"),
                                            QStringLiteral("Draw each frame's capture time into the test picture, for a viewer's "
                                                           "--frame-log on this machine.")));
    }
    parser.addOption(QCommandLineOption(QStringLiteral("ice-address"),
                                        QStringLiteral("Gather ICE candidates on this local address only (repeatable; default: every interface)."),
                                        QStringLiteral("address")));
    parser.addOption(QCommandLineOption(QStringLiteral("no-sound-output"),
                                        QStringLiteral("Do not play received sound (machines without a sound device).")));
    // The default is registered as text, so without the option the reading side gets "30" and
    // parses it like a typed value.
    parser.addOption(QCommandLineOption(QStringLiteral("failed-after"),
                                        QStringLiteral("Count a connection as failed, and repair it, after this many seconds "
                                                       "without incoming media."),
                                        QStringLiteral("seconds"), QString::number(defaultFailedAfterSeconds)));
    parser.addOption(QCommandLineOption(QStringLiteral("plain-protocol"),
                                        QStringLiteral("Speak the protocol of peers older than pairing: no hello, no proofs "
                                                       "(to test how the other side treats them).")));
}

media::MediaEngineOptions mediaEngineOptions(const QCommandLineParser& parser)
{
    media::MediaEngineOptions options;
    // Qt warns when asked for an option that was never declared, so the names are checked first.
    // Without a declared source the value is "test", which passes the chain below and changes
    // nothing.
    const bool hasSource = parser.optionNames().contains(QStringLiteral("source"));
    const QString source = hasSource ? parser.value(QStringLiteral("source")) : QStringLiteral("test");
    if (source == QLatin1String("v4l2"))
        options.captureSource = media::MediaEngineOptions::CaptureSource::Devices;
    else if (source == QLatin1String("noise"))
        options.noiseTestPattern = true;
    else if (source != QLatin1String("test"))
        throw UsageError("--source must be test, noise or v4l2, not \"" + source.toStdString() + "\"");
    // The && also keeps isSet() from being asked about an undeclared option.
    options.stampCaptureTime = hasSource && parser.isSet(QStringLiteral("stamp-capture-time"));
    // This check needs the source resolved above: --source noise with the stamp is accepted,
    // --source v4l2 with it throws.
    if (options.stampCaptureTime && options.captureSource == media::MediaEngineOptions::CaptureSource::Devices)
        throw UsageError("--stamp-capture-time needs --source test or noise");
    options.iceLocalAddresses = parser.values(QStringLiteral("ice-address"));
    options.playRemoteAudio = !parser.isSet(QStringLiteral("no-sound-output"));
    bool ok = false;
    const double failedAfter = parser.value(QStringLiteral("failed-after")).toDouble(&ok);
    // Written as !(x > 0) because NaN fails every comparison: the text "nan" parses as a number,
    // yet is refused here. Infinity is caught by the upper bound.
    if (!ok || !(failedAfter > 0) || failedAfter > 3600)
        throw std::invalid_argument("--failed-after must be a number of seconds above 0 and at most 3600, not \""
                                    + parser.value(QStringLiteral("failed-after")).toStdString() + "\"");
    // Fractions of a second survive down to the millisecond: 2.5 becomes 2500. The largest
    // accepted value, 3600, gives 3600000, which fits an int.
    options.failedAfterMs = int(failedAfter * 1000);
    return options;
}

} // namespace nidora::cli
