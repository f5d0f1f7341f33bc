import QtQuick
import QtQuick.Controls.Basic
import Nidora

// The camera station's page: its own preview, the room PIN for viewers, the connection status
// and viewer count, and its actions (screen mode, camera switch, fullscreen, hang-up). Upright it
// is a white page; a tablet in landscape puts the bar and the PIN card on one line each; in
// fullscreen (and on a phone turned sideways) the preview fills a black page with the controls
// floating over it. A dark screen or night light replaces all of it until "Show camera". Over
// every form: the question about a viewer that wants to watch, the pairing code while a viewer
// is paired, and what failed or is not verified about a viewer.
Page {
    id: screen
    objectName: "cameraStationScreen"

    property SessionHolder session
    property var app

    StationScreenModel {
        id: model
        objectName: "stationModel"
        session: screen.session
        language: AppLocalizations.localeName()
        windowSize: Qt.size(screen.width, screen.height)
        onFinished: screen.app.popToHome()
    }

    readonly property CameraModel camera: model.camera
    readonly property StationViewersModel viewers: model.viewers
    readonly property real safeBottom: AppTheme.safeBottom()

    // A stray Esc must not end the station's session.
    function handleEscape() {
        return true
    }

    function copyPin() {
        snack.show(model.copyPin())
    }

    background: Rectangle { color: model.layout === "immersive" || model.overlay !== "none" ? "black" : AppTheme.white }

    Loader {
        id: layoutLoader
        anchors.fill: parent
        sourceComponent: model.overlay !== "none" ? overlayLayout
                       : model.layout === "immersive" ? immersiveLayout
                       : model.layout === "tabletLandscape" ? tabletLayout : portraitLayout
    }

    ScreenModeSheet {
        id: sheet
        current: screen.camera ? screen.camera.displayMode : "normal"
        onSelected: mode => model.selectDisplayMode(mode)
    }

    Column {
        objectName: "pairingPanel"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.verticalCenter: parent.verticalCenter
        width: Math.min(parent.width - 32, 420)
        spacing: 8
        ViewerQuestion {
            objectName: "viewerQuestion"
            width: parent.width
            visible: screen.viewers !== null && screen.viewers.questionShown
            question: screen.viewers ? screen.viewers.questionText : ""
            onAllowed: screen.viewers.allow()
            onDenied: screen.viewers.deny()
        }
        PairingLine {
            objectName: "stationPairingCode"
            text: screen.viewers ? screen.viewers.pairingCodeText : ""
        }
        Repeater {
            model: screen.viewers ? screen.viewers.notices : []
            PairingLine {
                objectName: "viewerNotice" + index
                text: modelData
            }
        }
    }

    RememberedViewersSheet {
        id: viewersSheet
        viewers: screen.viewers
    }

    SnackMessage {
        id: snack
        objectName: "snack"
        duration: 2000
    }

    // ---- pieces shared by the layouts ----

    component ScreenModeButton: HeaderIconButton {
        objectName: "screenModeButton"
        iconName: "eyeOff"
        tooltip: AppLocalizations.cameraScreen()
        onClicked: sheet.open()
    }
    component SwitchCameraButton: HeaderIconButton {
        objectName: "switchCameraButton"
        iconName: "cameraSwitch"
        tooltip: AppLocalizations.switchCamera()
        onClicked: model.switchCamera()
    }
    component RememberedViewersButton: HeaderIconButton {
        objectName: "rememberedViewersButton"
        iconName: "shield"
        tooltip: AppLocalizations.rememberedViewers()
        onClicked: viewersSheet.open()
    }
    component HangUpButton: HeaderIconButton {
        objectName: "hangUpButton"
        iconName: "callEnd"
        iconColor: AppTheme.alertRed
        onClicked: model.hangUp()
    }
    component StatusChip: ConnectionStatusChip {
        objectName: "statusChip"
        status: screen.camera ? screen.camera.status : "idle"
        connectionPath: screen.camera ? screen.camera.connectionPath : ""
    }
    component ViewersText: Text {
        objectName: "viewersText"
        text: model.viewersText
        font: AppTheme.font(12, 700)
        color: AppTheme.labelBlueGrey
    }
    component Preview: MonitorVideo {
        objectName: "preview"
        renderer: screen.camera ? screen.camera.renderer : null
        hasVideo: screen.camera !== null && screen.camera.hasVideo
        mirror: screen.camera !== null && screen.camera.frontCamera
        placeholder: AppLocalizations.startingCamera()
    }
    // The black, rounded video area of the white layouts.
    component VideoArea: Rectangle {
        color: "black"
        radius: 18
        clip: true
        Preview {
            anchors.fill: parent
            anchors.margins: 1
            radius: 18
        }
        VideoFullscreenButton {
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.margins: 10
            onClicked: model.enterFullscreen()
        }
        StationRecordingBadge {
            anchors.left: parent.left
            anchors.top: parent.top
            anchors.margins: 12
        }
    }
    // Shown while this station records, or a viewer records it.
    component StationRecordingBadge: RecordingBadge {
        objectName: "stationRecordingBadge"
        visible: screen.camera !== null && screen.camera.recordingActive
        compact: true
        text: screen.camera !== null ? screen.camera.recordingBadgeText : ""
    }
    component PinDigits: Text {
        objectName: "pinText"
        text: model.pinText
        color: AppTheme.inkBlue
        MouseArea {
            anchors.fill: parent
            onClicked: screen.copyPin()
        }
    }
    component DetectionLine: Text {
        objectName: "detectionText"
        text: model.detectionText
        color: model.detectionColor
        font: AppTheme.font(13, 600)
        wrapMode: Text.WordWrap
    }
    // One line of the pairing panel, on a dark rounded backing that reads over any picture.
    component PairingLine: Rectangle {
        property alias text: label.text
        anchors.horizontalCenter: parent.horizontalCenter
        visible: label.text.length > 0
        width: Math.min(label.implicitWidth + 24, parent.width)
        height: label.implicitHeight + 14
        radius: 10
        color: Qt.rgba(0, 0, 0, 0.66)
        Text {
            id: label
            anchors.centerIn: parent
            width: parent.width - 24
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            font: AppTheme.font(14, 700)
            color: AppTheme.white
        }
    }
    component PinCaption: Text {
        objectName: "pinCaption"
        text: AppLocalizations.pinForViewers()
        font: AppTheme.font(13, 600)
        color: AppTheme.labelBlueGrey
    }

    // ---- layouts ----

    Component {
        id: portraitLayout
        Item {
            objectName: "portraitLayout"
            Column {
                id: top
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.top: parent.top
                anchors.margins: 16
                spacing: 12
                Row {
                    width: parent.width
                    spacing: 4
                    TitleTag {
                        text: AppLocalizations.stationTitle()
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    Item {
                        width: parent.width - x - 4 * 40 - 4 * parent.spacing
                        height: 1
                    }
                    RememberedViewersButton {}
                    ScreenModeButton {}
                    SwitchCameraButton {}
                    HangUpButton {}
                }
                Row {
                    spacing: 12
                    StatusChip { anchors.verticalCenter: parent.verticalCenter }
                    ViewersText { anchors.verticalCenter: parent.verticalCenter }
                }
            }
            VideoArea {
                objectName: "videoArea"
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.top: top.bottom
                anchors.bottom: pinCard.top
                anchors.margins: 16
            }
            Rectangle {
                id: pinCard
                objectName: "pinCard"
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                anchors.leftMargin: 16
                anchors.rightMargin: 16
                anchors.bottomMargin: screen.safeBottom + 14
                height: cardColumn.implicitHeight + 28
                radius: 18
                color: AppTheme.white
                border.width: 1
                border.color: Qt.rgba(0.004, 0.353, 0.604, 0.15)
                Column {
                    id: cardColumn
                    anchors.centerIn: parent
                    width: parent.width - 32
                    spacing: 6
                    PinCaption { anchors.horizontalCenter: parent.horizontalCenter }
                    PinDigits {
                        anchors.horizontalCenter: parent.horizontalCenter
                        font: AppTheme.display(42, 8)
                    }
                    DetectionLine {
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                    }
                }
            }
        }
    }

    Component {
        id: tabletLayout
        Item {
            objectName: "tabletLandscapeLayout"
            Row {
                id: bar
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.top: parent.top
                anchors.margins: 16
                spacing: 12
                TitleTag {
                    id: title
                    text: AppLocalizations.stationTitle()
                    anchors.verticalCenter: parent.verticalCenter
                }
                StatusChip { id: chip; anchors.verticalCenter: parent.verticalCenter }
                ViewersText { id: viewers; anchors.verticalCenter: parent.verticalCenter }
                Item {
                    width: Math.max(0, bar.width - title.width - chip.width - viewers.width - 4 * 40 - 7 * bar.spacing)
                    height: 1
                }
                RememberedViewersButton {}
                ScreenModeButton {}
                SwitchCameraButton {}
                HangUpButton {}
            }
            VideoArea {
                objectName: "videoArea"
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.top: bar.bottom
                anchors.bottom: pinCard.top
                anchors.margins: 16
            }
            Rectangle {
                id: pinCard
                objectName: "pinCard"
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                anchors.margins: 16
                height: 84
                radius: 18
                color: AppTheme.white
                border.width: 1
                border.color: Qt.rgba(0.004, 0.353, 0.604, 0.15)
                Column {
                    anchors.left: parent.left
                    anchors.leftMargin: 20
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 2
                    PinCaption {}
                    PinDigits { font: AppTheme.display(32, 6) }
                }
                DetectionLine {
                    anchors.right: parent.right
                    anchors.rightMargin: 20
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width / 2 - 40
                    horizontalAlignment: Text.AlignRight
                }
            }
        }
    }

    Component {
        id: immersiveLayout
        Item {
            objectName: "immersiveLayout"
            Preview { anchors.fill: parent }
            Row {
                anchors.left: parent.left
                anchors.top: parent.top
                anchors.margins: 8
                spacing: 10
                StatusChip { anchors.verticalCenter: parent.verticalCenter }
                Text {
                    objectName: "viewersText"
                    anchors.verticalCenter: parent.verticalCenter
                    text: model.viewersText
                    font: AppTheme.font(12, 700)
                    color: Qt.rgba(1, 1, 1, 0.7)
                }
                StationRecordingBadge { anchors.verticalCenter: parent.verticalCenter }
            }
            Row {
                anchors.right: parent.right
                anchors.top: parent.top
                anchors.margins: 8
                spacing: 8
                RoundIconButton {
                    objectName: "rememberedViewersButton"
                    iconName: "shield"
                    tooltip: AppLocalizations.rememberedViewers()
                    onClicked: viewersSheet.open()
                }
                RoundIconButton {
                    objectName: "screenModeButton"
                    iconName: "eyeOff"
                    tooltip: AppLocalizations.cameraScreen()
                    onClicked: sheet.open()
                }
                RoundIconButton {
                    objectName: "switchCameraButton"
                    iconName: "cameraSwitch"
                    tooltip: AppLocalizations.switchCamera()
                    onClicked: model.switchCamera()
                }
                RoundIconButton {
                    objectName: "exitFullscreenButton"
                    iconName: "fullscreenExit"
                    tooltip: AppLocalizations.exitFullscreen()
                    onClicked: model.exitFullscreen()
                }
                RoundIconButton {
                    objectName: "hangUpButton"
                    iconName: "callEnd"
                    iconColor: AppTheme.alertRed
                    onClicked: model.hangUp()
                }
            }
            Rectangle {
                objectName: "pinBox"
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.bottom: parent.bottom
                anchors.bottomMargin: 8
                width: pinColumn.implicitWidth + 32
                height: pinColumn.implicitHeight + 20
                radius: 12
                color: Qt.rgba(0, 0, 0, 0.54)
                Column {
                    id: pinColumn
                    anchors.centerIn: parent
                    spacing: 2
                    Text {
                        objectName: "pinCaption"
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: AppLocalizations.pinForViewers()
                        font: AppTheme.font(12, 600)
                        color: Qt.rgba(1, 1, 1, 0.7)
                    }
                    PinDigits {
                        anchors.horizontalCenter: parent.horizontalCenter
                        font: AppTheme.display(28, 6)
                        color: AppTheme.white
                    }
                }
            }
        }
    }

    Component {
        id: overlayLayout
        BabyDisplayOverlay {
            mode: model.overlay
            safeBottom: screen.safeBottom
            onShowCameraClicked: model.showCamera()
        }
    }
}
