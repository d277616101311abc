import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import tovra

// One cell of a medium: its taught place and height, the moves there, the saves by hand,
// by camera and by the height probe, and a single pick or place, all with the default
// nozzle.
TeachBox {
    id: root
    required property int activeId
    required property var cell
    property string scope
    readonly property int nozzleId: UiOption.defaultNozzle

    selected: UiActiveObject.activeId === activeId
    bold: true
    label: RowLayout {
        x: root.leftPadding
        width: root.availableWidth
        Label {
            text: root.cell.cellLongName
            font.bold: true
        }
        Label { text: "" }
    }

    TeachPlaceRows {
        scope: root.scope
        target: root.cell
        nozzleId: root.nozzleId
        activeId: root.activeId
        snr: Snrr.SNR_IDENTITY
        onSave: root.cell.saveOrdXYUi()
        onAutoSave: root.cell.saveOrdXYWithCvUi()
        onSaveHeight: UiHead.saveHeightCellUi(root.cell, root.nozzleId)
        onProbeNow: UiHead.autoHeightCellUi(root.cell, root.nozzleId)
        onPick: UiHead.pickFromCellUi(root.cell, root.nozzleId)
        onPlace: UiHead.placeToCellUi(root.cell, root.nozzleId)
    }
}
