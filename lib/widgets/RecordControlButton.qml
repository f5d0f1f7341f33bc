import QtQuick
import QtQuick.Controls.Basic
import Nidora

// The record button: a red dot in a ring while idle, a red disc with a white stop square while
// recording. The ring is white over video and primary blue on a light page.
AbstractButton {
    id: button
    objectName: "recordButton"

    property bool recording: false
    property bool onDark: false
    property string label

    implicitWidth: 40
    implicitHeight: 40
    padding: 0
    hoverEnabled: true
    Accessible.name: label

    background: Item {
        FocusRing { control: button }
    }
    contentItem: Item {
        Rectangle {
            anchors.centerIn: parent
            width: 26
            height: 26
            radius: 13
            border.width: 2
            border.color: button.recording ? AppTheme.alertRed : (button.onDark ? AppTheme.white : AppTheme.primaryBlue)
            color: button.recording ? AppTheme.alertRed : (button.onDark ? Qt.rgba(0, 0, 0, 0.54) : "transparent")
            Rectangle {
                anchors.centerIn: parent
                width: button.recording ? 14 : 12
                height: width
                radius: button.recording ? 2 : width / 2
                color: button.recording ? AppTheme.white : AppTheme.alertRed
            }
        }
    }

    ToolTip.visible: hovered && label.length > 0
    ToolTip.delay: 500
    ToolTip.text: label
}
