import QtQuick
import Nidora

// The fullscreen controls of a phone or tablet in one dark panel: exit, hang up, the remote
// controls and push-to-talk. The panel shrinks as a whole when the screen is too short for it.
Rectangle {
    id: panel
    objectName: "mobileFullscreenControls"

    property CameraModel camera
    property string exitTooltip
    property real availableHeight: implicitHeight
    property bool recording: false
    property string recordLabel
    signal exitFullscreenClicked()
    signal hangUpClicked()
    signal recordClicked()

    implicitWidth: column.implicitWidth + 20
    implicitHeight: column.implicitHeight + 20
    scale: Math.min(1, availableHeight / implicitHeight)
    transformOrigin: Item.Right
    radius: 14
    color: Qt.rgba(0, 0, 0, 0.54)

    Column {
        id: column
        anchors.centerIn: parent
        spacing: 6

        RoundIconButton {
            objectName: "exitFullscreenButton"
            diameter: 42
            iconSize: 20
            iconName: "fullscreenExit"
            tooltip: panel.exitTooltip
            fill: Qt.rgba(0, 0, 0, 0.45)
            onClicked: panel.exitFullscreenClicked()
        }
        RoundIconButton {
            objectName: "fullscreenHangUpButton"
            diameter: 42
            iconSize: 20
            iconName: "callEnd"
            tooltip: AppLocalizations.viewerTitle()
            fill: AppTheme.alertRed
            onClicked: panel.hangUpClicked()
        }
        BabyLightControls {
            camera: panel.camera
            vertical: true
            onDark: true
            chipSize: 42
            iconSize: 20
            spacing: 6
            trailing: Component {
                Column {
                    spacing: 6
                    RecordControlButton {
                        objectName: "fullscreenRecordButton"
                        anchors.horizontalCenter: parent.horizontalCenter
                        recording: panel.recording
                        onDark: true
                        label: panel.recordLabel
                        onClicked: panel.recordClicked()
                    }
                    PttButton {
                        objectName: "fullscreenPttButton"
                        size: 42
                        holdToTalk: true
                        talking: panel.camera !== null && panel.camera.talking
                        onTalkRequested: on => panel.camera.setPushToTalk(on)
                    }
                }
            }
        }
    }
}
