import QtQuick
import QtQuick.Controls.Basic
import Nidora

// The viewer's page: every paired camera in a grid, one focused with thumbnails of the others,
// or all of them fullscreen; the header (focus back, add camera, hang-up), the status of the
// selected camera, and its remote controls with push-to-talk.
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
    }

    readonly property CameraModel selected: model.selected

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

    SnackMessage {
        id: snack
        objectName: "snack"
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
                    width: Math.max(0, header.width - title.width - (gridButton.visible ? 3 : 2) * (40 + header.spacing) - header.spacing)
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
                    status: screen.selected ? screen.selected.status : "idle"
                    connectionPath: screen.selected ? screen.selected.connectionPath : ""
                }
            }

            Rectangle {
                id: cameraArea
                objectName: "cameraArea"
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.top: statusRow.bottom
                anchors.bottom: controls.visible ? controls.top : parent.bottom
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

            BabyLightControls {
                id: controls
                objectName: "remoteControls"
                visible: model.count > 0
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.bottom: parent.bottom
                anchors.bottomMargin: AppTheme.safeBottom() + 4
                camera: screen.selected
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
