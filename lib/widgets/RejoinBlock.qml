import QtQuick
import QtQuick.Controls.Basic
import Nidora

// One-tap rejoin of the room joined last: an outlined button with the camera's name (and, when
// known, the PIN's last digits and when it was saved), a way to forget it, and a line leading
// on to a new PIN.
Column {
    id: block

    property string title
    property string details
    property bool busy: false
    signal rejoinClicked()
    signal forgetClicked()

    spacing: 8

    Button {
        id: rejoinButton
        objectName: "rejoinButton"
        width: block.width
        enabled: !block.busy
        padding: 14
        contentItem: Column {
            spacing: 2
            Text {
                objectName: "rejoinTitle"
                width: parent.width
                text: block.title
                font: AppTheme.font(16, 700)
                color: AppTheme.primaryBlue
                horizontalAlignment: Text.AlignHCenter
                elide: Text.ElideRight
            }
            Text {
                objectName: "rejoinDetails"
                visible: block.details.length > 0
                width: parent.width
                text: block.details
                font: AppTheme.font(13, 500)
                color: AppTheme.labelBlueGrey
                horizontalAlignment: Text.AlignHCenter
            }
        }
        background: Rectangle {
            radius: AppTheme.buttonRadius
            color: rejoinButton.down ? AppTheme.lightBlue : AppTheme.white
            border.width: 1.5
            border.color: AppTheme.primaryBlue
            opacity: rejoinButton.enabled ? 1 : 0.5
        }
        onClicked: block.rejoinClicked()
    }

    Item {
        width: block.width
        height: forgetButton.implicitHeight
        Button {
            id: forgetButton
            objectName: "forgetButton"
            anchors.right: parent.right
            enabled: !block.busy
            flat: true
            text: AppLocalizations.forgetSavedRoom()
            font: AppTheme.font(14, 600)
            contentItem: Text {
                text: forgetButton.text
                font: forgetButton.font
                color: forgetButton.enabled ? AppTheme.primaryBlue : AppTheme.mutedBlueGrey
            }
            background: Rectangle {
                radius: 8
                color: forgetButton.down ? AppTheme.lightBlue : "transparent"
            }
            onClicked: block.forgetClicked()
        }
    }

    Text {
        width: block.width
        text: AppLocalizations.orEnterNewPin()
        font: AppTheme.font(14, 500)
        color: AppTheme.labelBlueGrey
        horizontalAlignment: Text.AlignHCenter
    }
}
