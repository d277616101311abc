import QtQuick
import QtQuick.Controls

// A question the program asks, in a window of its own (QuestionWindow, its host): modal,
// centred on that window, and at every showing with the keyboard on its safe choice (the
// button that changes nothing, drawn as focused), or on no button where it has none, so that
// Space or Return never act on a choice the operator did not see taken. Return and Enter
// press the button with the keyboard, as Space does; Escape refuses a question that may be
// refused.
Dialog {
    id: question
    // The window it is asked in.
    property var host
    // The button the keyboard opens on: one of its own, or one of its standard buttons
    // (Dialog.Cancel); none: no button.
    property var safeChoice: null

    // The keyboard was put on the safe choice with the window holding it: drawn so.
    property bool keyboardPut: false

    parent: host ? host.contentItem : null
    anchors.centerIn: Overlay.overlay
    modal: true
    focus: true

    // At each showing, whatever had the keyboard when it was last closed. Put again once the
    // window has the keyboard, where it had not yet: a button is drawn focused only when it
    // took the keyboard from a Tab or as one (the window's own coming is none).
    function putKeyboard() {
        const safe = typeof question.safeChoice === "number" ? question.standardButton(question.safeChoice)
                                                             : question.safeChoice
        if (safe) {
            safe.forceActiveFocus(Qt.TabFocusReason)
            safe.focusReason = Qt.TabFocusReason
        } else if (question.contentItem)
            question.contentItem.forceActiveFocus()
        question.keyboardPut = safe ? safe.activeFocus : true
    }
    onOpened: question.putKeyboard()
    onAboutToHide: question.keyboardPut = false
    Connections {
        target: question.host
        function onActiveFocusItemChanged() {
            if (question.opened && !question.keyboardPut)
                question.putKeyboard()
        }
    }

    Shortcut {
        sequences: ["Return", "Enter"]
        context: Qt.WindowShortcut
        enabled: question.opened
        onActivated: {
            // A button: what has a click of its own (the style's buttons are no Controls
            // AbstractButton to instanceof).
            const item = question.host.activeFocusItem
            if (item && item.enabled && typeof item.clicked === "function")
                item.clicked()
        }
    }
}
