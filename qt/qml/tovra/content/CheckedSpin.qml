import QtQuick
import QtQuick.Controls

// A spin box of a settings window. What the operator types is never clamped: text that is
// not a whole number within the range is refused, the field is marked, and problem() names
// it, so the window writes nothing until it is mended.
SpinBox {
    id: spin
    // Every instance names itself by the window's rule; this only marks one that forgot.
    objectName: "checkedSpin"
    // The field's name in the error line.
    property string label: ""
    // The smallest value that may be written, when it lies above from.
    property int least: from
    // Values are held in units of 1/scale and shown with one decimal for a scale of 10.
    property int scale: 1
    // The last typed text that was refused, until the operator changes the value; the
    // field keeps showing it (a number of the range in its place would look accepted).
    property string rejected: ""
    property int rejectedAt: 0
    readonly property bool bad: problem() !== ""

    function acceptable(text) {
        const t = String(text).trim()
        return /^[-+]?\d+$/.test(t) && Number(t) >= from && Number(t) <= to
    }
    // The value to write: the text in the field when it may be typed.
    function current() {
        return editable && acceptable(contentItem.text) ? Number(String(contentItem.text).trim()) : value
    }
    function problem() {
        const range = qsTr("%1: a whole number from %2 to %3").arg(label).arg(from).arg(to)
        if (rejected !== "" || (editable && !acceptable(contentItem.text)))
            return range
        if (current() < least)
            return qsTr("%1: at least %2").arg(label).arg(least)
        return ""
    }

    validator: RegularExpressionValidator { regularExpression: /.*/ }
    textFromValue: function (v, locale) {
        if (rejected !== "" && v === rejectedAt)
            return rejected
        return scale === 1 ? String(v) : (v / scale).toFixed(1)
    }
    valueFromText: function (text, locale) {
        if (scale !== 1)
            return Math.round(Number(text) * scale)
        if (!acceptable(text)) {
            rejectedAt = value
            rejected = text
            return value
        }
        rejected = ""
        return Number(String(text).trim())
    }
    onValueModified: rejected = ""

    palette.base: bad ? "#ffc8c8" : "white"
    Rectangle {
        anchors.fill: parent
        color: "transparent"
        border.color: "red"
        border.width: 2
        visible: spin.bad
    }
}
