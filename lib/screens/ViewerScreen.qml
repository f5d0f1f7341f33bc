import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Dialogs
import Nidora

// The viewer's page: every paired camera in a grid, one focused with thumbnails of the others,
// or all of them fullscreen; the header (focus back, add camera, hang-up), the status of the
// selected camera with the armed mode and the event history, and its remote controls with
// push-to-talk; the record button with its sheets, the recording badge and the error line.
Page {
    id: screen
    objectName: "viewerScreen"

    property SessionHolder session
    property var app

    ViewerScreenModel {
        id: model
        objectName: "viewerModel"
        session: screen.session
        language: AppLocalizations.localeName()
        windowSize: Qt.size(screen.width, screen.height)
        desktop: screen.session ? screen.session.desktopViewer : true
        onFinished: screen.app.popToHome()
        onQualityRequested: qualitySheet.open()
        onCamerasRequested: (choices, initial) => {
            camerasSheet.choices = choices
            camerasSheet.selection = Array.from(initial)
            camerasSheet.open()
        }
        onSinkRequested: cameraOffered => {
            sinkSheet.cameraOffered = cameraOffered
            sinkSheet.open()
        }
        onFolderRequested: (title, startFolder) => {
            folderDialog.title = title
            folderDialog.currentFolder = startFolder
            folderDialog.open()
        }
        onMessage: text => snack.show(text)
        onSavedLocally: (text, position) => {
            snack.savedCamera = position
            snack.showFor(text, 8000, AppLocalizations.showInFolder())
        }
    }

    readonly property CameraModel selected: model.selected

    // Esc: out of fullscreen, from focus back to the grid; never away from the live session.
    function handleEscape() {
        if (model.layout === "fullscreen")
            model.exitFullscreen()
        else if (model.layout === "focus")
            model.back()
        return true
    }

    function addCamera() {
        const refusal = model.addCameraRefusal()
        if (refusal.length > 0)
            snack.show(refusal)
        else
            screen.app.openPairing(true)
    }

    background: Rectangle { color: model.layout === "fullscreen" ? "black" : AppTheme.white }

    Loader {
        anchors.fill: parent
        sourceComponent: model.layout === "fullscreen" ? fullscreenLayout : pageLayout
    }

    EventsSheet {
        id: eventsSheet
    }

    RecordingQualitySheet {
        id: qualitySheet
        desktop: model.desktop
        onSelected: quality => model.chooseQuality(quality)
    }
    RecordingCamerasSheet {
        id: camerasSheet
        desktop: model.desktop
        onConfirmed: positions => model.chooseCameras(positions)
    }
    RecordingSinkSheet {
        id: sinkSheet
        desktop: model.desktop
        onSelected: sink => model.chooseSink(sink)
    }
    FolderDialog {
        id: folderDialog
        objectName: "recordingsFolderDialog"
        onAccepted: model.chooseFolder(selectedFolder.toString())
    }

    SnackMessage {
        id: snack
        objectName: "snack"
        property int savedCamera: -1
        onActionClicked: model.revealRecordings(savedCamera)
    }

    Component {
        id: fullscreenLayout
        FullscreenMonitor {
            objectName: "fullscreenMonitor"
            viewer: model
            tablet: !model.desktop && Math.min(screen.width, screen.height) >= 600
            exitTooltip: AppLocalizations.exitFullscreen()
            onExitFullscreenClicked: model.exitFullscreen()
            onHangUpClicked: model.hangUp()
            onRecordClicked: model.toggleRecord()
        }
    }

    Component {
        id: pageLayout
        Item {
            objectName: "viewerPage"

            Row {
                id: header
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.top: parent.top
                anchors.margins: 16
                spacing: 4
                TitleTag {
                    id: title
                    anchors.verticalCenter: parent.verticalCenter
                    text: AppLocalizations.viewerTitle()
                }
                Item {
                    width: Math.max(0, header.width - title.width
                                       - (2 + (gridButton.visible ? 1 : 0) + (recordButton.visible ? 1 : 0)) * (40 + header.spacing)
                                       - header.spacing)
                    height: 1
                }
                HeaderIconButton {
                    id: gridButton
                    objectName: "gridButton"
                    visible: model.layout === "focus"
                    iconName: "grid"
                    tooltip: AppLocalizations.backToAllCameras()
                    onClicked: model.back()
                }
                RecordControlButton {
                    id: recordButton
                    visible: model.count > 0
                    recording: model.recording
                    onDark: false
                    label: model.recordLabel
                    onClicked: model.toggleRecord()
                }
                HeaderIconButton {
                    objectName: "addCameraHeaderButton"
                    iconName: "addCamera"
                    tooltip: AppLocalizations.addCamera()
                    enabled: model.canAddCamera
                    onClicked: screen.addCamera()
                }
                HeaderIconButton {
                    objectName: "hangUpButton"
                    iconName: "callEnd"
                    iconColor: AppTheme.alertRed
                    onClicked: model.hangUp()
                }
            }

            Row {
                id: statusRow
                visible: model.count > 0
                anchors.left: parent.left
                anchors.top: header.bottom
                anchors.leftMargin: 16
                anchors.topMargin: 8
                height: visible ? implicitHeight : 0
                spacing: 10
                ConnectionStatusChip {
                    objectName: "statusChip"
                    anchors.verticalCenter: parent.verticalCenter
                    status: screen.selected ? screen.selected.status : "idle"
                    connectionPath: screen.selected ? screen.selected.connectionPath : ""
                }
                ArmedModeChip {
                    anchors.verticalCenter: parent.verticalCenter
                    armState: model.armState
                    onClicked: model.toggleArmed()
                }
                Text {
                    objectName: "armedUnsavedLine"
                    visible: text.length > 0
                    anchors.verticalCenter: parent.verticalCenter
                    text: model.armedUnsavedLine
                    font: AppTheme.font(12, 600)
                    color: AppTheme.alertRed
                }
                HeaderIconButton {
                    objectName: "eventHistoryButton"
                    anchors.verticalCenter: parent.verticalCenter
                    iconName: "history"
                    tooltip: AppLocalizations.eventHistory()
                    onClicked: eventsSheet.open()
                }
            }

            Rectangle {
                id: cameraArea
                objectName: "cameraArea"
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.top: statusRow.bottom
                anchors.bottom: bottomInfo.visible ? bottomInfo.top : (controls.visible ? controls.top : parent.bottom)
                anchors.margins: 16
                color: "black"
                radius: 18
                clip: true

                Text {
                    objectName: "noCameraText"
                    visible: model.layout === "empty"
                    anchors.centerIn: parent
                    text: AppLocalizations.noCamera()
                    font: AppTheme.font(15, 600)
                    color: Qt.rgba(1, 1, 1, 0.7)
                }
                Loader {
                    anchors.fill: parent
                    active: model.layout === "grid"
                    sourceComponent: CameraGrid {
                        objectName: "cameraGrid"
                        viewer: model
                        onAddCameraClicked: screen.addCamera()
                    }
                }
                Loader {
                    anchors.fill: parent
                    active: model.layout === "focus"
                    sourceComponent: FocusLayout {
                        objectName: "focusLayout"
                        viewer: model
                    }
                }
            }

            Column {
                id: bottomInfo
                // Not errorLine.visible: a child of a hidden column reads as hidden, so the
                // column would never show for an error alone.
                readonly property bool errorShown: model.count > 0 && screen.selected !== null
                                                   && screen.selected.recordingErrorLine.length > 0
                visible: model.recording || errorShown
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.bottom: controls.top
                anchors.bottomMargin: 4
                spacing: 4
                RecordingBadge {
                    objectName: "recordingBadge"
                    visible: model.recording
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: model.recordingBadgeText
                }
                Text {
                    objectName: "recordingWhere"
                    visible: model.recording
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: model.recordingWhere
                    font: AppTheme.font(12, 600)
                    color: AppTheme.labelBlueGrey
                }
                Text {
                    id: errorLine
                    objectName: "recordingErrorLine"
                    visible: bottomInfo.errorShown
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: screen.selected ? screen.selected.recordingErrorLine : ""
                    font: AppTheme.font(13, 600)
                    color: AppTheme.alertRed
                    MouseArea {
                        anchors.fill: parent
                        onClicked: screen.selected.clearRecordingError()
                    }
                }
            }

            BabyLightControls {
                id: controls
                objectName: "remoteControls"
                visible: model.count > 0
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.bottom: parent.bottom
                anchors.bottomMargin: AppTheme.safeBottom() + 4
                camera: screen.selected
                showsCamera: model.count > 1
                leading: Component {
                    PttButton {
                        objectName: "pttButton"
                        holdToTalk: !model.desktop
                        talking: screen.selected !== null && screen.selected.talking
                        onTalkRequested: on => screen.selected.setPushToTalk(on)
                    }
                }
            }
        }
    }
}
