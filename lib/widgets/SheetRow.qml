import QtQuick
import QtQuick.Controls.Basic
import Nidora

// A dense tappable row of a sheet: an ink-blue icon, a title and an optional subtitle.
ItemDelegate {
    id: row

    property string iconName
    property string title
    property string subtitle

    padding: 8
    leftPadding: 4
    hoverEnabled: true
    opacity: enabled ? 1 : 0.45
    background: Rectangle {
        radius: 10
        color: row.down ? Qt.rgba(0.008, 0.525, 0.878, 0.16) : (row.hovered ? Qt.rgba(0.008, 0.525, 0.878, 0.07) : "transparent")
    }
    contentItem: Row {
        spacing: 14
        AppIcon {
            anchors.verticalCenter: parent.verticalCenter
            width: 24
            height: 24
            name: row.iconName
            color: AppTheme.inkBlue
        }
        Column {
            anchors.verticalCenter: parent.verticalCenter
            width: row.availableWidth - 38
            Text {
                width: parent.width
                text: row.title
                font: AppTheme.font(15, 600)
                color: AppTheme.inkBlue
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            Text {
                visible: row.subtitle.length > 0
                width: parent.width
                text: row.subtitle
                font: AppTheme.font(13, 500)
                color: AppTheme.labelBlueGrey
                wrapMode: Text.WordWrap
            }
        }
    }
}
