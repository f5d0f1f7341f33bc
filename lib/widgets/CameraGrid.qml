import QtQuick
import Nidora

// Up to four cameras at once. Where each pane goes and which buttons it carries come from the
// viewer's model (one pane fills the area; two sit side by side in landscape; the third of three
// spans the bottom row).
Item {
    id: grid

    property ViewerScreenModel viewer
    readonly property real gap: 2

    signal addCameraClicked()

    Repeater {
        model: grid.viewer ? grid.viewer.panes : null
        CamPane {
            objectName: "cameraPane" + index
            x: model.x * grid.width + (model.x > 0 ? grid.gap / 2 : 0)
            y: model.y * grid.height + (model.y > 0 ? grid.gap / 2 : 0)
            width: model.width * grid.width - (model.width < 1 ? grid.gap / 2 : 0)
            height: model.height * grid.height - (model.height < 1 ? grid.gap / 2 : 0)
            camera: grid.viewer.cameras[index] ?? null
            single: model.single
            desktop: grid.viewer.desktop
            showAddCamera: model.addButton
            showFullscreen: model.fullscreenButton
            showClose: model.closeButton
            onTapped: grid.viewer.select(index)
            onAddCameraClicked: grid.addCameraClicked()
            onFullscreenClicked: grid.viewer.enterFullscreen()
            onCloseClicked: grid.viewer.removeCamera(index)
        }
    }
}
