import QtQuick
import QtQuick.Controls.Basic
import Nidora

// The viewers a camera station recognises without asking, each with Remove, and the setting
// that lets in every viewer with the PIN.
AdaptiveSheet {
    id: sheet

    property StationViewersModel viewers

    contentItem: Column {
        objectName: "rememberedViewersSheet"
        spacing: 8
        Text {
            objectName: "rememberedViewersTitle"
            width: parent.width
            text: AppLocalizations.rememberedViewers()
            font: AppTheme.display(20)
            color: AppTheme.inkBlue
        }
        Repeater {
            model: sheet.viewers ? sheet.viewers.remembered : []
            Item {
                objectName: "rememberedViewer" + index
                width: parent.width
                height: Math.max(48, texts.implicitHeight + 16)
                Column {
                    id: texts
                    anchors.left: parent.left
                    anchors.right: remove.left
                    anchors.rightMargin: 12
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 2
                    Text {
                        objectName: "rememberedViewerName" + index
                        width: parent.width
                        text: modelData.name
                        elide: Text.ElideRight
                        font: AppTheme.font(16, 600)
                        color: AppTheme.inkBlue
                    }
                    Text {
                        objectName: "rememberedViewerLastSeen" + index
                        width: parent.width
                        text: modelData.lastSeenText
                        font: AppTheme.font(13)
                        color: AppTheme.labelBlueGrey
                    }
                }
                Button {
                    id: remove
                    objectName: "removeViewerButton" + index
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    flat: true
                    text: AppLocalizations.removeViewer()
                    contentItem: Text {
                        text: remove.text
                        font: AppTheme.font(14, 700)
                        color: AppTheme.alertRed
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                    }
                    onClicked: sheet.viewers.remove(modelData.pairId)
                }
            }
        }
        Rectangle {
            width: parent.width
            height: 1
            color: AppTheme.dividerColor
        }
        SwitchRow {
            objectName: "allowAnyViewerWithPin"
            width: parent.width
            title: AppLocalizations.allowAnyViewerSetting()
            isOn: sheet.viewers !== null && sheet.viewers.allowAnyViewerWithPin
            onSwitched: on => sheet.viewers.allowAnyViewerWithPin = on
        }
    }
}
