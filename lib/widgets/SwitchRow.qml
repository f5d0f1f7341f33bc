import QtQuick
import QtQuick.Controls.Basic
import Nidora

// A settings row: a title, a subtitle, and a switch at the right. Tapping the row flips it.
ItemDelegate {
    id: row

    property string title
    property string subtitle
    property bool isOn
    signal switched(bool on)

    implicitHeight: Math.max(64, texts.implicitHeight + 20)
    padding: 0
    leftPadding: 0
    rightPadding: 0
    background: Rectangle { color: row.down ? AppTheme.lightBlue : "transparent" }

    contentItem: Item {
        Column {
            id: texts
            anchors.left: parent.left
            anchors.right: toggle.left
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2
            Text {
                width: parent.width
                text: row.title
                font: AppTheme.font(16, 600)
                color: AppTheme.inkBlue
                wrapMode: Text.WordWrap
            }
            Text {
                width: parent.width
                visible: text.length > 0
                text: row.subtitle
                font: AppTheme.font(13)
                color: AppTheme.labelBlueGrey
                wrapMode: Text.WordWrap
            }
        }
        Switch {
            id: toggle
            objectName: row.objectName + "Switch"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            checked: row.isOn
            onToggled: row.switched(checked)
            indicator: Rectangle {
                implicitWidth: 48
                implicitHeight: 28
                x: toggle.leftPadding
                y: (toggle.height - height) / 2
                radius: 14
                color: toggle.checked ? AppTheme.primaryBlue : AppTheme.lightBlue
                border.color: toggle.checked ? AppTheme.primaryBlue : AppTheme.fieldBorder
                Rectangle {
                    x: toggle.checked ? parent.width - width - 3 : 3
                    anchors.verticalCenter: parent.verticalCenter
                    width: 22
                    height: 22
                    radius: 11
                    color: AppTheme.white
                    border.color: AppTheme.fieldBorder
                    Behavior on x { NumberAnimation { duration: 120 } }
                }
            }
        }
    }

    onClicked: row.switched(!row.isOn)
}
