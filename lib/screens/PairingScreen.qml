import QtQuick
import QtQuick.Controls.Basic
import Nidora

// Between the role and the live screens: a camera station starts here and gets its PIN; a
// viewer enters a camera's PIN (or rejoins the room it joined last). The viewer opens it again,
// with addingCamera, to pair a further camera.
Page {
    id: screen
    objectName: "pairingScreen"

    property SessionHolder session
    property var app
    property bool addingCamera: false

    background: Rectangle { color: AppTheme.white }

    PairingModel {
        id: model
        objectName: "pairingModel"
        session: screen.session
        addingCamera: screen.addingCamera
        onCameraPaired: {
            if (screen.addingCamera)
                screen.app.goBack()
            else
                screen.app.replaceWithViewer()
        }
        onStationStarted: screen.app.replaceWithCameraStation()
    }

    header: PageHeader {
        title: screen.addingCamera ? AppLocalizations.addAnotherCamera()
                                   : model.cameraForm ? AppLocalizations.startCamera() : AppLocalizations.connectWithPin()
        onBackClicked: screen.app.goBack()
    }

    // Pairing is typing a PIN: the field is ready for it as the screen opens.
    StackView.onActivated: {
        if (!model.cameraForm)
            pinField.input.forceActiveFocus()
    }

    function submit() {
        if (model.cameraForm)
            model.startBaby()
        else
            model.connectPin(pinField.text, nameField.text)
    }

    Flickable {
        id: flick
        anchors.fill: parent
        contentWidth: width
        contentHeight: Math.max(height, body.implicitHeight + 24 + AppTheme.safeBottom() + 16)
        clip: true

        Column {
            id: body
            x: Math.max(AppTheme.pageMargin, (flick.width - width) / 2)
            y: 24
            width: Math.min(flick.width - 2 * AppTheme.pageMargin, 520)
            height: flick.contentHeight - 24 - AppTheme.safeBottom() - 16
            spacing: 16

            Text {
                id: explanation
                objectName: "explanation"
                width: parent.width
                text: model.cameraForm ? AppLocalizations.cameraPairingExplanation()
                                       : AppLocalizations.viewerPairingExplanation()
                font: AppTheme.font(15, 500)
                color: AppTheme.labelBlueGrey
                wrapMode: Text.WordWrap
            }

            Text {
                objectName: "pinNote"
                visible: model.cameraForm
                width: parent.width
                text: AppLocalizations.cameraPairingPinNote()
                font: AppTheme.font(19, 700)
                color: AppTheme.inkBlue
                wrapMode: Text.WordWrap
            }

            RejoinBlock {
                objectName: "rejoinBlock"
                visible: model.rejoinOffered
                width: parent.width
                title: model.rejoinTitle
                details: model.rejoinDetails
                busy: model.busy
                onRejoinClicked: model.rejoin()
                onForgetClicked: model.forgetRoom()
            }

            AppTextField {
                id: pinField
                objectName: "pinField"
                visible: !model.cameraForm
                width: parent.width
                inputHeight: 64
                placeholderText: AppLocalizations.pinHint()
                input.objectName: "pinInput"
                input.horizontalAlignment: TextInput.AlignHCenter
                input.font: AppTheme.display(30, 10)
                input.inputMethodHints: Qt.ImhDigitsOnly
                // Six digits at most: letters and anything else typed or pasted are dropped.
                onTextEdited: {
                    const digits = model.pinDigits(text)
                    if (digits !== text)
                        text = digits
                }
                onAccepted: screen.submit()
            }

            AppTextField {
                id: nameField
                objectName: "nameField"
                visible: !model.cameraForm
                width: parent.width
                label: AppLocalizations.cameraNameLabel()
                placeholderText: AppLocalizations.cameraNameHint()
                input.objectName: "nameInput"
                input.font: AppTheme.font(16, 500)
                onAccepted: screen.submit()
            }

            Text {
                objectName: "errorText"
                visible: model.error.length > 0
                width: parent.width
                text: model.error
                font: AppTheme.font(14, 600)
                color: AppTheme.alertRed
                wrapMode: Text.WordWrap
            }

            Item {
                width: 1
                height: Math.max(16, body.height - y - mainButton.height - body.spacing)
            }

            PrimaryButton {
                id: mainButton
                objectName: "mainButton"
                width: parent.width
                busy: model.busy
                text: model.cameraForm ? AppLocalizations.startCamera()
                                       : screen.addingCamera ? AppLocalizations.addCamera() : AppLocalizations.connectButton()
                onClicked: screen.submit()
            }
        }
    }
}
