#pragma once

// The card values the driver mirrors into properties, each family written once and
// expanded where the class declares its properties, storage, accessors and signals.
// An entry is X(index, Family): the property axis<index><Family>, stored in
// m_axis<Family>[index], written by setAxis<index><Family>, announced by
// axis<index><Family>Changed.

// Declaration order matters to the user interface's property listing: the head-axis
// ids come first, the homed flag sits between them and the two spare axes.
#define ADLINK_POSITION_MIRROR_HEAD(X)                                                                       \
    X(0, Pos)                                                                                                \
    X(1, Pos) X(2, Pos) X(3, Pos) X(4, Pos) X(5, Pos) X(6, Pos) X(7, Pos) X(8, Pos) X(9, Pos) X(0, ErrPos)   \
        X(1, ErrPos) X(2, ErrPos) X(3, ErrPos) X(4, ErrPos) X(5, ErrPos) X(6, ErrPos) X(7, ErrPos)           \
            X(8, ErrPos) X(9, ErrPos) X(0, TgtPos) X(1, TgtPos) X(2, TgtPos) X(3, TgtPos) X(4, TgtPos)       \
                X(5, TgtPos) X(6, TgtPos) X(7, TgtPos) X(8, TgtPos) X(9, TgtPos) X(0, Cmd) X(1, Cmd)         \
                    X(2, Cmd) X(3, Cmd) X(4, Cmd) X(5, Cmd) X(6, Cmd) X(7, Cmd) X(8, Cmd) X(9, Cmd)

#define ADLINK_POSITION_MIRROR_TAIL(X)                                                                       \
    X(10, Pos) X(11, Pos) X(10, ErrPos) X(11, ErrPos) X(10, Cmd) X(11, Cmd) X(10, TgtPos) X(11, TgtPos)

#define ADLINK_POSITION_MIRROR(X) ADLINK_POSITION_MIRROR_HEAD(X) ADLINK_POSITION_MIRROR_TAIL(X)

#define ADLINK_MIRROR_PROPERTY(n, F)                                                                         \
    Q_PROPERTY(qint32 axis##n##F READ axis##n##F WRITE setAxis##n##F NOTIFY axis##n##F##Changed)

#define ADLINK_MIRROR_ACCESSORS(n, F)                                                                        \
    qint32 axis##n##F() const                                                                                \
    {                                                                                                        \
        return m_axis##F[n];                                                                                 \
    }                                                                                                        \
    void setAxis##n##F(qint32 value)                                                                         \
    {                                                                                                        \
        storeMirror(m_axis##F[n], value, &Adlink::axis##n##F##Changed);                                      \
    }

#define ADLINK_MIRROR_SIGNAL(n, F) void axis##n##F##Changed();

// The setter of one family by axis id, for the slots that take the id as data.
#define ADLINK_MIRROR_SETTER_ROW(n, F) &Adlink::setAxis##n##F,

// Every axis id of one family, in id order.
#define ADLINK_AXIS_IDS(X, F)                                                                                \
    X(0, F) X(1, F) X(2, F) X(3, F) X(4, F) X(5, F) X(6, F) X(7, F) X(8, F) X(9, F) X(10, F) X(11, F)
