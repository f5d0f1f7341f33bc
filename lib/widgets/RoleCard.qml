import QtQuick
import QtQuick.Controls.Basic
import Nidora

// A role to choose: a primary-blue card with the role's icon on a white circle, its label and
// subtitle in white, and a chevron. The whole card is the tap target.
AbstractButton {
    id: card

    property string iconName
    property string label
    property string subtitle

    implicitHeight: Math.max(96, row.implicitHeight + 36)
    hoverEnabled: true

    background: Rectangle {
        FocusRing { control: card; ringRadius: parent.radius }
        radius: AppTheme.cardRadius
        color: card.down ? AppTheme.inkBlue : AppTheme.primaryBlue
        opacity: card.enabled ? 1 : 0.6
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: AppTheme.white
            opacity: card.hovered && !card.down ? 0.08 : 0
        }
    }

    contentItem: Item {
        Row {
            id: row
            anchors.fill: parent
            anchors.leftMargin: 18
            anchors.rightMargin: 14
            spacing: 16

            Rectangle {
                width: 56
                height: 56
                radius: 28
                color: AppTheme.white
                anchors.verticalCenter: parent.verticalCenter
                AppIcon {
                    anchors.centerIn: parent
                    width: 30
                    height: 30
                    name: card.iconName
                    color: AppTheme.primaryBlue
                }
            }

            Column {
                width: row.width - 56 - 28 - row.spacing * 2
                anchors.verticalCenter: parent.verticalCenter
                spacing: 4
                Text {
                    objectName: "roleLabel"
                    width: parent.width
                    text: card.label
                    font: AppTheme.display(22)
                    color: AppTheme.white
                    elide: Text.ElideRight
                }
                Text {
                    objectName: "roleSubtitle"
                    width: parent.width
                    text: card.subtitle
                    font: AppTheme.font(14, 500)
                    color: AppTheme.white
                    wrapMode: Text.WordWrap
                }
            }

            AppIcon {
                width: 28
                height: 28
                anchors.verticalCenter: parent.verticalCenter
                name: "chevronRight"
                color: AppTheme.white
            }
        }
    }
}
