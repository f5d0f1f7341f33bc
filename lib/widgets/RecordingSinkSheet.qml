import QtQuick
import QtQuick.Controls.Basic
import Nidora

// Where the recording goes: on the camera phone or on this computer. Cancel or any other
// dismissal gives no target.
AdaptiveSheet {
    id: sheet

    // Whether every chosen camera can record by itself; otherwise that target shows why not.
    property bool cameraOffered: true
    signal selected(string sink)

    contentItem: Column {
        objectName: "recordingSinkSheet"
        spacing: 8
        Text {
            objectName: "recordingSinkTitle"
            width: parent.width
            text: AppLocalizations.saveRecordingTo()
            font: AppTheme.display(20)
            color: AppTheme.inkBlue
        }
        Text {
            width: parent.width
            text: AppLocalizations.oneRecordingPerCamera()
            font: AppTheme.font(13, 500)
            color: AppTheme.labelBlueGrey
            wrapMode: Text.WordWrap
        }
        SheetRow {
            objectName: "recordingSink_baby"
            width: parent.width
            iconName: "phone"
            title: AppLocalizations.sinkCamera()
            subtitle: sheet.cameraOffered ? AppLocalizations.sinkCameraSubtitle() : AppLocalizations.sinkCameraUnavailable()
            enabled: sheet.cameraOffered
            onClicked: {
                sheet.close()
                sheet.selected("baby")
            }
        }
        SheetRow {
            objectName: "recordingSink_parentLocal"
            width: parent.width
            iconName: "desktop"
            title: AppLocalizations.sinkThisComputer()
            subtitle: AppLocalizations.sinkThisComputerSubtitle()
            onClicked: {
                sheet.close()
                sheet.selected("parentLocal")
            }
        }
        Item {
            visible: sheet.desktop
            width: parent.width
            height: cancel.implicitHeight
            Button {
                id: cancel
                objectName: "recordingSinkCancel"
                anchors.right: parent.right
                flat: true
                text: AppLocalizations.cancel()
                contentItem: Text {
                    text: cancel.text
                    font: AppTheme.font(14, 700)
                    color: AppTheme.primaryBlue
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                onClicked: sheet.close()
            }
        }
    }
}
