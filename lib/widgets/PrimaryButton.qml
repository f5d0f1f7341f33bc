import QtQuick
import QtQuick.Controls.Basic
import Nidora

// The filled main button: primary blue, radius 14, Inter ExtraBold 16; a white spinner in place
// of the label while `busy`.
Button {
    id: button

    property bool busy: false

    enabled: !busy
    implicitHeight: 52
    font: AppTheme.display(16)

    contentItem: Item {
        implicitWidth: label.implicitWidth
        implicitHeight: label.implicitHeight
        Text {
            id: label
            anchors.centerIn: parent
            visible: !button.busy
            text: button.text
            font: button.font
            color: AppTheme.white
        }
        BusyIndicator {
            objectName: "busySpinner"
            anchors.centerIn: parent
            visible: button.busy
            running: button.busy
            width: 24
            height: 24
            contentItem: Item {
                RotationAnimator on rotation {
                    from: 0
                    to: 360
                    duration: 900
                    loops: Animation.Infinite
                    running: button.busy
                }
                Rectangle {
                    anchors.fill: parent
                    radius: width / 2
                    color: "transparent"
                    border.width: 3
                    border.color: Qt.rgba(1, 1, 1, 0.35)
                }
                Rectangle {
                    width: 7
                    height: 7
                    radius: 3.5
                    color: AppTheme.white
                    anchors.horizontalCenter: parent.horizontalCenter
                }
            }
        }
    }

    background: Rectangle {
        FocusRing { control: button; ringRadius: parent.radius }
        radius: AppTheme.buttonRadius
        color: button.enabled || button.busy ? (button.down ? AppTheme.inkBlue : AppTheme.primaryBlue)
                                             : Qt.rgba(0.01, 0.53, 0.88, 0.38)
    }
}
