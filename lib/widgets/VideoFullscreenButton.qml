import QtQuick
import Nidora

// The fullscreen button over a camera's video.
RoundIconButton {
    objectName: "fullscreenButton"
    iconName: "fullscreen"
    tooltip: AppLocalizations.fullscreen()
    fill: Qt.rgba(0, 0, 0, 0.45)
}
