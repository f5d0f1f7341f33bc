import QtQuick
import Nidora

// Every camera on a black page: one camera alone, or a row of equal-width videos. Over them the
// first camera's status and controls: a top bar and a column at the right on a desktop, one
// panel at the right on a phone or tablet.
Rectangle {
    id: monitor

    property ViewerScreenModel viewer
    property bool tablet: false
    property string exitTooltip
    signal exitFullscreenClicked()
    signal hangUpClicked()
    signal recordClicked()

    readonly property bool desktop: viewer !== null && viewer.desktop
    readonly property var cameras: viewer ? viewer.cameras : []
    readonly property CameraModel first: cameras.length > 0 ? cameras[0] : null
    // The first camera whose alert shows; the banner follows it as alerts come and go.
    readonly property CameraModel alerting: viewer && viewer.alertCamera >= 0 ? cameras[viewer.alertCamera] : null

    color: "black"

    Row {
        id: videos
        anchors.fill: parent
        Repeater {
            model: monitor.cameras
            MonitorVideo {
                objectName: "fullscreenVideo" + index
                width: videos.width / Math.max(1, monitor.cameras.length)
                height: videos.height
                renderer: modelData.renderer
                hasVideo: modelData.hasVideo
                placeholder: monitor.cameras.length === 1 ? modelData.waitingText : ""
                NameTag {
                    id: nameTag
                    objectName: "fullscreenNameTag" + index
                    anchors.left: parent.left
                    anchors.bottom: parent.bottom
                    anchors.margins: 12
                    label: modelData.label
                }
                PairingBadges {
                    anchors.left: parent.left
                    anchors.bottom: nameTag.top
                    anchors.leftMargin: 12
                    anchors.bottomMargin: 6
                    camera: modelData
                }
            }
        }
    }

    Item {
        id: overlay
        anchors.fill: parent
        anchors.leftMargin: monitor.desktop ? 16 : 12
        anchors.topMargin: 12
        anchors.rightMargin: monitor.desktop ? 16 : 12
        anchors.bottomMargin: monitor.desktop ? 8 : 12

        Row {
            anchors.left: parent.left
            anchors.top: parent.top
            spacing: 8
            ConnectionStatusChip {
                anchors.verticalCenter: parent.verticalCenter
                status: monitor.first ? monitor.first.status : "idle"
                connectionPath: monitor.first ? monitor.first.connectionPath : ""
            }
            RoundIconButton {
                objectName: "exitFullscreenButton"
                visible: monitor.desktop
                iconName: "fullscreenExit"
                tooltip: monitor.exitTooltip
                onClicked: monitor.exitFullscreenClicked()
            }
            RoundIconButton {
                objectName: "fullscreenHangUpButton"
                visible: monitor.desktop
                iconName: "callEnd"
                tooltip: AppLocalizations.viewerTitle()
                fill: AppTheme.alertRed
                onClicked: monitor.hangUpClicked()
            }
        }

        RecordingBadge {
            objectName: "fullscreenRecordingBadge"
            visible: monitor.viewer !== null && monitor.viewer.recording
            anchors.left: parent.left
            anchors.top: parent.top
            anchors.topMargin: monitor.desktop ? 52 - 12 : 36 - 12
            compact: true
            text: monitor.viewer ? monitor.viewer.recordingBadgeText : ""
        }

        CryAlertBanner {
            objectName: "alertBanner"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.topMargin: monitor.desktop ? 52 - 12 : 40 - 12
            active: monitor.alerting !== null
            text: monitor.alerting ? monitor.alerting.alertText : ""
            iconName: monitor.alerting ? monitor.alerting.alertIcon : "speaker"
            compact: true
            onDismissed: monitor.alerting.dismissAlert()
        }

        BabyLightControls {
            objectName: "fullscreenControls"
            visible: monitor.desktop
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            camera: monitor.first
            showsCamera: monitor.cameras.length > 1
            vertical: true
            onDark: true
            trailing: Component {
                Column {
                    spacing: 8
                    RecordControlButton {
                        objectName: "fullscreenRecordButton"
                        anchors.horizontalCenter: parent.horizontalCenter
                        recording: monitor.viewer.recording
                        onDark: true
                        label: monitor.viewer.recordLabel
                        onClicked: monitor.recordClicked()
                    }
                    PttButton {
                        objectName: "fullscreenPttButton"
                        holdToTalk: false
                        talking: monitor.first !== null && monitor.first.talking
                        onTalkRequested: on => monitor.first.setPushToTalk(on)
                    }
                }
            }
        }

        MobileFullscreenControls {
            visible: !monitor.desktop
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            availableHeight: parent.height
            camera: monitor.first
            exitTooltip: monitor.exitTooltip
            recording: monitor.viewer !== null && monitor.viewer.recording
            recordLabel: monitor.viewer ? monitor.viewer.recordLabel : ""
            onExitFullscreenClicked: monitor.exitFullscreenClicked()
            onHangUpClicked: monitor.hangUpClicked()
            onRecordClicked: monitor.recordClicked()
        }
    }
}
