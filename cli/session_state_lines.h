#pragma once

#include "services/security/arm_state.h"
#include "services/security/security_event.h"

#include <nlohmann/json.hpp>

#include <QObject>
#include <QTextStream>
#include <QTimer>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace nidora {
class WebRtcController;
}

namespace nidora::cli {

// The state of a station's session as one JSON object.
nlohmann::ordered_json stationState(const WebRtcController& controller);
// The state of one of a viewer's cameras (numbered from 1) as one JSON object.
// `armedSaved`: the relay has the armed state. `events`: the event log, newest first; the
// camera's newest entry (by its PIN) is shown.
nlohmann::ordered_json viewerCameraState(const WebRtcController& controller, int number, const QString& label,
                                         ArmState armed, bool armedSaved, const QList<SecurityEvent>& events);

// Prints one JSON line to standard output whenever a watched state changes, and at most once a
// second for what changes continuously (frames, sound).
class StateLinePrinter : public QObject
{
    Q_OBJECT
public:
    using StateOf = std::function<nlohmann::ordered_json()>;

    explicit StateLinePrinter(QObject* parent = nullptr);

    // Prints `state()` now, whenever the controller notifies and on each tick, unless it reads
    // as it did last time.
    void watch(WebRtcController* controller, StateOf state);
    void forget(WebRtcController* controller);
    void printIfChanged(WebRtcController* controller);
    void printAllIfChanged();
    // Top-level keys whose change alone prints no line (a counter that moves every second);
    // the lines still carry their current values.
    void setQuietKeys(std::vector<std::string> keys) { m_quietKeys = std::move(keys); }

private:
    struct Watched
    {
        StateOf state;
        std::string last;
    };

    QTextStream m_out;
    QTimer m_tick;
    std::vector<std::string> m_quietKeys;
    std::map<WebRtcController*, Watched> m_watched;
};

} // namespace nidora::cli
