import QtQuick
import QtQuick.Controls.Basic
import Nidora

// The red strip that slides over a camera's video while it reports motion or loud sound, or while
// the camera is lost in armed mode. The close cross hides it until the next alert; it has no
// timer of its own.
Item {
    id: banner

    property bool active: false
    property string text
    property string iconName: "speaker"
    property bool compact: false
    signal dismissed()

    CryAlertBannerModel {
        id: latch
        active: banner.active
    }

    readonly property bool shown: latch.shown

    implicitHeight: strip.height + strip.anchors.topMargin
    clip: false

    Rectangle {
        id: strip
        objectName: "alertBannerStrip"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.topMargin: banner.compact ? 6 : 0
        anchors.leftMargin: banner.compact ? 6 : 0
        anchors.rightMargin: banner.compact ? 6 : 0
        height: row.implicitHeight + 2 * (banner.compact ? 4 : 6)
        radius: banner.compact ? 10 : 0
        color: AppTheme.alertRed
        opacity: banner.shown ? 1 : 0
        visible: opacity > 0
        enabled: banner.shown // while hidden, touches reach the video below

        // Slides between its place and 1.2 of its height above it, fading as it goes.
        transform: Translate {
            y: banner.shown ? 0 : -1.2 * strip.height
            Behavior on y { NumberAnimation { duration: 280; easing.type: Easing.OutCubic } }
        }
        Behavior on opacity { NumberAnimation { duration: 280 } }

        Row {
            id: row
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            anchors.leftMargin: banner.compact ? 8 : 12
            anchors.rightMargin: 2
            spacing: 8
            AppIcon {
                anchors.verticalCenter: parent.verticalCenter
                width: banner.compact ? 18 : 22
                height: width
                name: banner.iconName
                color: AppTheme.white
            }
            Text {
                objectName: "alertBannerText"
                anchors.verticalCenter: parent.verticalCenter
                width: row.width - x - close.width - row.spacing
                text: banner.text
                color: AppTheme.white
                font: AppTheme.font(banner.compact ? 12 : 13, 800)
                wrapMode: Text.WordWrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }
            AbstractButton {
                id: close
                objectName: "alertBannerClose"
                anchors.verticalCenter: parent.verticalCenter
                implicitWidth: 36
                implicitHeight: 36
                hoverEnabled: true
                Accessible.name: AppLocalizations.close()
                background: Item {}
                contentItem: Item {
                    AppIcon {
                        anchors.centerIn: parent
                        width: 20
                        height: 20
                        name: "close"
                        color: AppTheme.white
                    }
                }
                ToolTip.visible: hovered
                ToolTip.delay: 500
                ToolTip.text: AppLocalizations.close()
                onClicked: {
                    latch.dismiss()
                    banner.dismissed()
                }
            }
        }
    }
}
