import QtQuick
import Nidora

// The keyboard focus ring of the app's own controls: drawn around the control's background while
// the focus came from the keyboard (Tab), never for a click, as the platform's own controls do.
Rectangle {
    objectName: "focusRing"

    property Item control
    property real ringRadius: height / 2

    anchors.fill: parent
    anchors.margins: -4
    radius: ringRadius + 4
    color: "transparent"
    border.width: 2
    border.color: AppTheme.primaryBlue
    visible: control !== null && control.visualFocus
}
