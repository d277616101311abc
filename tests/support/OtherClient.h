#pragma once

// Another program on the operator's screen beside the machine's window (a terminal, say): an
// X client of the test's own, on a connection of its own, with a window the window manager
// frames and keeps above the others (so that the operator's click into it reaches it). It
// records every key the X server gives it, as text, and each time it has the keyboard and
// loses it. Nothing runs by itself: pump() reads what the X server sent, so a wait that
// checks the client calls it first.
#include <QByteArray>
#include <QElapsedTimer>
#include <QPoint>
#include <QRect>
#include <QString>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <vector>

class OtherClient {
public:
    OtherClient(const QByteArray &display, QRect at) : m_at(at)
    {
        m_connection = xcb_connect(display.constData(), nullptr);
        if (xcb_connection_has_error(m_connection))
            return;
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        m_window = xcb_generate_id(m_connection);
        const uint32_t values[] = {screen->white_pixel,
                                   XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE |
                                       XCB_EVENT_MASK_FOCUS_CHANGE | XCB_EVENT_MASK_BUTTON_PRESS |
                                       XCB_EVENT_MASK_STRUCTURE_NOTIFY};
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_window, screen->root, int16_t(at.x()),
                          int16_t(at.y()), uint16_t(at.width()), uint16_t(at.height()), 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
        const char title[] = "another program";
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, m_window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING,
                            8, sizeof title - 1, title);
        // ICCCM's hints: it takes the keyboard as the manager gives it (flags: input).
        const uint32_t hints[9] = {1, 1, 0, 0, 0, 0, 0, 0, 0};
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, m_window, XCB_ATOM_WM_HINTS,
                            XCB_ATOM_WM_HINTS, 32, 9, hints);
        // Where it asked to stand (a position the user chose: the managers keep it).
        const uint32_t sizeHints[18] = {1 | 2, uint32_t(at.x()), uint32_t(at.y()), uint32_t(at.width()),
                                        uint32_t(at.height())};
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, m_window, XCB_ATOM_WM_NORMAL_HINTS,
                            XCB_ATOM_WM_SIZE_HINTS, 32, 18, sizeHints);
        const xcb_atom_t above = atom("_NET_WM_STATE_ABOVE");
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, m_window, atom("_NET_WM_STATE"),
                            XCB_ATOM_ATOM, 32, 1, &above);
        readKeyboardMap();
        xcb_map_window(m_connection, m_window);
        xcb_flush(m_connection);
    }
    ~OtherClient()
    {
        if (m_connection)
            xcb_disconnect(m_connection);
    }
    OtherClient(const OtherClient &) = delete;
    OtherClient &operator=(const OtherClient &) = delete;

    bool ok() const { return m_connection && !xcb_connection_has_error(m_connection); }
    xcb_window_t window() const { return m_window; }

    // Reads every event the X server has sent.
    void pump()
    {
        if (!ok())
            return;
        while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
            switch (event->response_type & 0x7f) {
            case XCB_KEY_PRESS: {
                const auto *key = reinterpret_cast<xcb_key_press_event_t *>(event);
                keys += textOf(key->detail, key->state);
                break;
            }
            case XCB_FOCUS_IN: {
                const auto *focus = reinterpret_cast<xcb_focus_in_event_t *>(event);
                // A manager's grab of the keyboard for a moment (its key bindings) is no
                // change of the keyboard's window; nor is the pointer's window's notice.
                if (focus->mode == XCB_NOTIFY_MODE_NORMAL && focus->detail != XCB_NOTIFY_DETAIL_POINTER) {
                    if (!focused)
                        ++focusGained;
                    focused = true;
                }
                break;
            }
            case XCB_FOCUS_OUT: {
                const auto *focus = reinterpret_cast<xcb_focus_out_event_t *>(event);
                if (focus->mode == XCB_NOTIFY_MODE_NORMAL && focus->detail != XCB_NOTIFY_DETAIL_POINTER &&
                    focus->detail != XCB_NOTIFY_DETAIL_INFERIOR) {
                    if (focused)
                        ++focusLost;
                    focused = false;
                }
                break;
            }
            case XCB_MAP_NOTIFY:
                mapped = true;
                break;
            default:
                break;
            }
            std::free(event);
        }
    }

    // Whether the X server has the keyboard in the client's window now.
    bool hasKeyboard()
    {
        pump();
        xcb_get_input_focus_reply_t *reply =
            xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr);
        const bool mine = reply && reply->focus == m_window;
        std::free(reply);
        return mine;
    }

    QPoint middle() const { return m_at.center(); }

    // Brought in front with the keyboard as a task bar or Alt+Tab asks (EWMH's
    // _NET_ACTIVE_WINDOW from a pager, which every manager follows).
    void activate()
    {
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = m_window;
        message.type = atom("_NET_ACTIVE_WINDOW");
        message.data.data32[0] = 2;
        message.data.data32[1] = XCB_CURRENT_TIME;
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        xcb_send_event(m_connection, 0, root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char *>(&message));
        xcb_flush(m_connection);
    }

    // The text of the keys pressed in it, in order (Latin-1; others as '?').
    QString keys;
    bool focused = false;
    bool mapped = false;
    // How many times it got the keyboard, and lost it, by a change of the keyboard's window.
    int focusGained = 0;
    int focusLost = 0;

private:
    xcb_atom_t atom(const char *name) const
    {
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t found = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return found;
    }
    void readKeyboardMap()
    {
        const xcb_setup_t *setup = xcb_get_setup(m_connection);
        m_firstCode = setup->min_keycode;
        const int count = setup->max_keycode - setup->min_keycode + 1;
        xcb_get_keyboard_mapping_reply_t *map = xcb_get_keyboard_mapping_reply(
            m_connection, xcb_get_keyboard_mapping(m_connection, m_firstCode, uint8_t(count)), nullptr);
        if (!map)
            return;
        m_perCode = map->keysyms_per_keycode;
        const xcb_keysym_t *keysyms = xcb_get_keyboard_mapping_keysyms(map);
        m_keysyms.assign(keysyms, keysyms + count * m_perCode);
        std::free(map);
    }
    QString textOf(xcb_keycode_t code, uint16_t state) const
    {
        const int index = (code - m_firstCode) * m_perCode + ((state & XCB_MOD_MASK_SHIFT) ? 1 : 0);
        if (code < m_firstCode || m_perCode < 2 || index >= int(m_keysyms.size()))
            return QStringLiteral("?");
        const xcb_keysym_t keysym = m_keysyms[size_t(index)];
        // Modifiers alone type nothing.
        if (keysym >= 0xffe1 && keysym <= 0xffee)
            return {};
        return keysym < 0x100 ? QString(QChar(char16_t(keysym))) : QStringLiteral("?");
    }

    QRect m_at;
    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_window = XCB_NONE;
    uint8_t m_firstCode = 0;
    int m_perCode = 0;
    std::vector<xcb_keysym_t> m_keysyms;
};
