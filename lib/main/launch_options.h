#pragma once

#include "models/device_role.h"

#include <media/media_engine_options.h>

#include <QStringList>
#include <QUrl>

#include <optional>
#include <stdexcept>

namespace nidora {

class LaunchUsageError : public std::invalid_argument
{
public:
    using std::invalid_argument::invalid_argument;
};

// What the command line of the app asks for, beyond the defaults of a normal start:
//   --role camera|viewer   go straight to a camera station / a viewer (camera makes a desktop
//                          act as a phone's camera station for this run)
//   --pin PIN              the viewer pairs with this room at once (a station keeps this room);
//                          a viewer takes up to four
//   --relay URL            this relay instead of the configured one
//   --source test|devices  capture the test pattern, or the camera and microphone when present
//   --ice-address A        gather ICE candidates on this address only (repeatable)
//   --no-sound-output      play no received sound
//   --screenshot PATH      save the window as PNG once the live picture shows, then end
//   --record DIR           the viewer records its first camera into DIR from the start
//   --open                 the camera station lets in every viewer with the PIN (a stored setting)
struct LaunchOptions
{
    std::optional<DeviceRole> role;
    std::optional<QString> pin;
    QStringList otherPins; // a viewer's further cameras, in the order given
    std::optional<QUrl> relayEndpoint; // with its access token
    media::MediaEngineOptions media = devicesOrTestPattern();
    QString screenshotPath;
    QString recordFolder;
    bool letEveryViewerIn = false;

    // Throws LaunchUsageError with a line a person can act on.
    static LaunchOptions parse(const QStringList& arguments);
    static QString usage();
    // The usage and what each option does, for --help.
    static QString help();
    // --help or -h among the arguments: the program prints help() and ends, before any window.
    static bool asksForHelp(const QStringList& arguments);

    // The run's options; the entry point sets them before the screens start.
    static LaunchOptions& current();

    // A desktop is a viewer only, unless this run was asked to be a camera station.
    bool desktopViewer() const;
    // The relay endpoint the controllers use: --relay, else the configured one.
    QUrl effectiveRelayEndpoint() const;

private:
    static media::MediaEngineOptions devicesOrTestPattern();
};

} // namespace nidora
