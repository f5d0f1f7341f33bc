import QtQuick
import Nidora

// A session's status as a pill in the status colour: "Connected · LAN", "Reconnecting…", ...
Rectangle {
    id: chip

    property string status: "idle"
    property string connectionPath

    StatusChipModel {
        id: model
        status: chip.status
        connectionPath: chip.connectionPath
        language: AppLocalizations.localeName()
    }

    implicitWidth: label.implicitWidth + 24
    implicitHeight: label.implicitHeight + 12
    radius: 20
    color: Qt.rgba(model.color.r, model.color.g, model.color.b, 0.12)
    border.width: 1
    border.color: Qt.rgba(model.color.r, model.color.g, model.color.b, 0.45)

    Text {
        id: label
        objectName: "statusChipText"
        anchors.centerIn: parent
        text: model.text
        color: model.color
        font: AppTheme.font(12, 700)
        wrapMode: Text.NoWrap
    }
}
