import QtQuick
import QtQuick.Controls.Basic
import Nidora

// Home: this device becomes a camera station or a viewer (a desktop: a viewer only).
Page {
    id: screen
    objectName: "roleSelectionScreen"

    property SessionHolder session
    property var app

    background: Rectangle { color: AppTheme.white }

    RoleSelectionModel {
        id: model
        session: screen.session
        onRoleChosen: screen.app.openPairing(false)
        onPermissionsRefused: snack.show(AppLocalizations.permissionsRequired())
    }

    ToolButton {
        id: settingsButton
        objectName: "settingsButton"
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: 8
        width: 48
        height: 48
        ToolTip.visible: hovered
        ToolTip.text: AppLocalizations.settings()
        background: Rectangle {
            radius: 24
            color: settingsButton.down ? AppTheme.lightBlue : "transparent"
        }
        contentItem: AppIcon {
            name: "settings"
            color: AppTheme.inkBlue
        }
        onClicked: screen.app.openSettings()
    }

    Flickable {
        id: flick
        anchors.fill: parent
        anchors.leftMargin: AppTheme.pageMargin
        anchors.rightMargin: AppTheme.pageMargin
        anchors.topMargin: settingsButton.height + 8
        anchors.bottomMargin: AppTheme.safeBottom() + 12
        contentWidth: width
        contentHeight: Math.max(height, content.implicitHeight)
        clip: true

        Column {
            id: content
            width: Math.min(flick.width, 560)
            anchors.horizontalCenter: parent.horizontalCenter
            height: flick.contentHeight
            spacing: 0

            readonly property real fixedHeight: header.height + cards.height + footer.height
            readonly property real gap: Math.max(24, (height - fixedHeight) / 2)

            Column {
                id: header
                width: parent.width
                spacing: 12
                Rectangle {
                    width: 88
                    height: 88
                    radius: 22
                    clip: true
                    color: "transparent"
                    anchors.horizontalCenter: parent.horizontalCenter
                    AppIcon {
                        anchors.fill: parent
                        name: "app"
                    }
                }
                Text {
                    objectName: "appTitle"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: AppLocalizations.appTitle()
                    font: AppTheme.display(40)
                    color: AppTheme.inkBlue
                }
                Text {
                    objectName: "explanation"
                    width: parent.width
                    text: screen.session && screen.session.desktopViewer ? AppLocalizations.desktopViewerExplanation()
                                                                         : AppLocalizations.chooseRole()
                    font: AppTheme.font(16, 500)
                    color: AppTheme.labelBlueGrey
                    wrapMode: Text.WordWrap
                    horizontalAlignment: Text.AlignHCenter
                }
            }

            Item { width: 1; height: content.gap }

            Column {
                id: cards
                width: parent.width
                spacing: 14
                RoleCard {
                    objectName: "cameraCard"
                    visible: screen.session && !screen.session.desktopViewer
                    width: parent.width
                    iconName: "videoCamera"
                    label: AppLocalizations.cameraRoleLabel()
                    subtitle: AppLocalizations.cameraRoleSubtitle()
                    enabled: !model.busy
                    onClicked: model.choose("baby")
                }
                RoleCard {
                    objectName: "viewerCard"
                    width: parent.width
                    readonly property bool desktop: screen.session && screen.session.desktopViewer
                    iconName: desktop ? "desktop" : "phone"
                    label: AppLocalizations.viewerRoleLabel()
                    subtitle: desktop ? AppLocalizations.desktopViewerRoleSubtitle() : AppLocalizations.viewerRoleSubtitle()
                    enabled: !model.busy
                    onClicked: model.choose("parent")
                }
            }

            Item { width: 1; height: content.gap }

            Text {
                id: footer
                objectName: "footer"
                anchors.horizontalCenter: parent.horizontalCenter
                text: model.siteAddress
                font: AppTheme.font(12, 700)
                color: AppTheme.labelBlueGrey
            }
        }
    }

    SnackMessage {
        id: snack
        objectName: "snack"
    }
}
