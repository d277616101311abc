/*
 * Generates the mirror members of the driver class from lists of entries, so that a value is named
 * in one row and its property, accessors and signal follow from it. List macros take a row macro
 * as an argument and apply it to their entries; row macros paste the axis or board number and the
 * name into identifiers. The property, accessor and signal macros have to be expanded over the
 * same list inside the class, because they refer to one another by the pasted names. The
 * implementation expands the lists again into lookup tables, so the order of rows and the counts
 * are part of the contract as well as the names.
 */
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
    X(1, Pos)                                                                                                \
    X(2, Pos) X(3, Pos) X(4, Pos) X(5, Pos) X(6, Pos) X(7, Pos) X(8, Pos) X(9, Pos) X(0, ErrPos)             \
        X(1, ErrPos) X(2, ErrPos) X(3, ErrPos) X(4, ErrPos) X(5, ErrPos) X(6, ErrPos) X(7, ErrPos)           \
            X(8, ErrPos) X(9, ErrPos) X(0, TgtPos) X(1, TgtPos) X(2, TgtPos) X(3, TgtPos) X(4, TgtPos)       \
                X(5, TgtPos) X(6, TgtPos) X(7, TgtPos) X(8, TgtPos) X(9, TgtPos) X(0, Cmd) X(1, Cmd)         \
                    X(2, Cmd) X(3, Cmd) X(4, Cmd) X(5, Cmd) X(6, Cmd) X(7, Cmd) X(8, Cmd) X(9, Cmd)

// The two spare axes get the same four families as the head axes, which gives 8 entries. Here Cmd
// comes before TgtPos, while the head list has them the other way round. That has no effect on
// storage, because an entry is addressed by its family and index, but it does set the order in
// which the properties are declared.
#define ADLINK_POSITION_MIRROR_TAIL(X)                                                                       \
    X(10, Pos) X(11, Pos) X(10, ErrPos) X(11, ErrPos) X(10, Cmd) X(11, Cmd) X(10, TgtPos) X(11, TgtPos)

// Joins both parts into 48 entries, 12 axes by 4 families, for uses where nothing has to stand
// between head and spare axes. Its order goes family by family within each part, so it must not
// fill a table indexed by axis id: the entry after axis 9's Pos is axis 0's ErrPos.
// ADLINK_AXIS_IDS is the list for such tables.
#define ADLINK_POSITION_MIRROR(X) ADLINK_POSITION_MIRROR_HEAD(X) ADLINK_POSITION_MIRROR_TAIL(X)

// Q_PROPERTY only describes the property to Qt's meta-object compiler and declares no functions.
// The getter, setter and signal it names must come from ADLINK_MIRROR_ACCESSORS and
// ADLINK_MIRROR_SIGNAL expanded with the same arguments. For n = 3 and F = ErrPos it names
// axis3ErrPos, setAxis3ErrPos and axis3ErrPosChanged. The arguments are pasted as written, so n
// has to be a plain literal and not an expression.
#define ADLINK_MIRROR_PROPERTY(n, F)                                                                         \
    Q_PROPERTY(qint32 axis##n##F READ axis##n##F WRITE setAxis##n##F NOTIFY axis##n##F##Changed FINAL)

// The getter returns the last mirrored value and does not ask the card, so it can be as old as the
// latest pass. The setter hands storeMirror the storage, the new value and the signal that belongs
// to it; it sends no move or command itself. The storage array is indexed directly by axis id, so
// it needs room for ids 0..11. The setters must be accessible outside the class, because the
// implementation takes their addresses at namespace scope.
#define ADLINK_MIRROR_ACCESSORS(n, F)                                                                        \
    qint32 axis##n##F() const                                                                                \
    {                                                                                                        \
        return m_axis##F[n];                                                                                 \
    }                                                                                                        \
    void setAxis##n##F(qint32 value)                                                                         \
    {                                                                                                        \
        storeMirror(m_axis##F[n], value, &Adlink::axis##n##F##Changed);                                      \
    }

// Belongs in the class's signals section, where Qt's meta-object compiler supplies the body. The
// signal has no parameter, which lets signals of all families and value types share one member
// pointer type in the lookup tables. A receiver has to fetch the value through the getter, so the
// storage must be updated before the signal is emitted.
#define ADLINK_MIRROR_SIGNAL(n, F) void axis##n##F##Changed();

// The setter of one family by axis id, for the slots that take the id as data.
#define ADLINK_MIRROR_SETTER_ROW(n, F) &Adlink::setAxis##n##F,

// Every axis id of one family, in id order.
#define ADLINK_AXIS_IDS(X, F)                                                                                \
    X(0, F) X(1, F) X(2, F) X(3, F) X(4, F) X(5, F) X(6, F) X(7, F) X(8, F) X(9, F) X(10, F) X(11, F)

// ---- digital inputs and outputs ------------------------------------------------------
// X(board, channel) for each channel of a board's first I/O group. Each channel has an
// input mirror diB<board>CH<channel> and an output mirror doB<board>CH<channel>.
#define ADLINK_IO_CHANNELS(X, b)                                                                             \
    X(b, 0)                                                                                                  \
    X(b, 1) X(b, 2) X(b, 3) X(b, 4) X(b, 5) X(b, 6) X(b, 7) X(b, 8) X(b, 9) X(b, 10) X(b, 11) X(b, 12)       \
        X(b, 13) X(b, 14) X(b, 15) X(b, 16) X(b, 17) X(b, 18) X(b, 19) X(b, 20) X(b, 21) X(b, 22) X(b, 23)

// Boards 0 and 1 give 48 entries, board 0's 24 channels first. The implementation fills its signal
// tables from this list and looks them up by board * 24 + channel, so board 1, channel 23 is entry
// 47, the last one. Reordering the channels or the boards would store a bit in the right place but
// announce a different channel.
#define ADLINK_IO_MIRROR(X) ADLINK_IO_CHANNELS(X, 0) ADLINK_IO_CHANNELS(X, 1)

// Declares two properties per channel, so the whole list yields 96 of them, with a channel's input
// directly followed by its output. Both are writable and boolean. The names put the board first,
// so b = 1 and c = 5 give diB1CH5 and doB1CH5. The matching members come from ADLINK_IO_ACCESSORS
// and ADLINK_IO_SIGNALS with the same arguments.
#define ADLINK_IO_PROPERTY(b, c)                                                                             \
    Q_PROPERTY(                                                                                              \
        bool diB##b##CH##c READ diB##b##CH##c WRITE setDiB##b##CH##c NOTIFY diB##b##CH##c##Changed FINAL)    \
    Q_PROPERTY(                                                                                              \
        bool doB##b##CH##c READ doB##b##CH##c WRITE setDoB##b##CH##c NOTIFY doB##b##CH##c##Changed FINAL)

// Inputs and outputs live in separate arrays, both indexed by board and then channel, so writing
// diB0CH4 leaves doB0CH4 alone. The setters change the mirror and contain no card call: writing
// doB0CH4 here does not by itself switch an output. The next output word passed to onDoChanged
// overwrites all 24 channels of its board, including values written through these setters.
#define ADLINK_IO_ACCESSORS(b, c)                                                                            \
    bool diB##b##CH##c() const                                                                               \
    {                                                                                                        \
        return m_di[b][c];                                                                                   \
    }                                                                                                        \
    void setDiB##b##CH##c(bool value)                                                                        \
    {                                                                                                        \
        storeMirror(m_di[b][c], value, &Adlink::diB##b##CH##c##Changed);                                     \
    }                                                                                                        \
    bool doB##b##CH##c() const                                                                               \
    {                                                                                                        \
        return m_do[b][c];                                                                                   \
    }                                                                                                        \
    void setDoB##b##CH##c(bool value)                                                                        \
    {                                                                                                        \
        storeMirror(m_do[b][c], value, &Adlink::doB##b##CH##c##Changed);                                     \
    }

// An input and an output of the same channel number have separate signals, since the two words are
// read and compared independently. Both names must stay in step with the NOTIFY names in
// ADLINK_IO_PROPERTY and with the pointers in ADLINK_IO_ACCESSORS; a mismatch in the accessors
// stops the build.
#define ADLINK_IO_SIGNALS(b, c)                                                                              \
    void diB##b##CH##c##Changed();                                                                           \
    void doB##b##CH##c##Changed();

// ---- axis parameters -----------------------------------------------------------------
// One row per parameter of axis n: I(n, name, index, number) for a parameter shown as
// an integer, D(...) for one shown as a double; index is its place in m_pra[n], number
// the card library's parameter number. Every parameter is stored as a 32-bit integer.
#define ADLINK_PRA_TABLE(n, I, D)                                                                            \
    I(n, EL_LOGIC, 0, 0)                                                                                     \
    I(n, ORG_LOGIC, 1, 1)                                                                                    \
    I(n, EL_MODE, 2, 2)                                                                                      \
    I(n, MDM_CONDI, 3, 3)                                                                                    \
    I(n, ALM_LOGIC, 4, 4)                                                                                    \
    I(n, EZ_LOGIC, 5, 6)                                                                                     \
    I(n, SD_DEC, 6, 7)                                                                                       \
    I(n, SPEL_EN, 7, 8)                                                                                      \
    I(n, SMEL_EN, 8, 9)                                                                                      \
    I(n, SPEL_POS, 9, 10)                                                                                    \
    I(n, SMEL_POS, 10, 11)                                                                                   \
    I(n, HOME_MODE, 11, 16)                                                                                  \
    I(n, HOME_DIR, 12, 17)                                                                                   \
    I(n, HOME_CURVE, 13, 18)                                                                                 \
    I(n, HOME_ACC, 14, 19)                                                                                   \
    I(n, HOME_VS, 15, 20)                                                                                    \
    I(n, HOME_VM, 16, 21)                                                                                    \
    D(n, HOME_SHIFT, 17, 23)                                                                                 \
    I(n, HOME_EZA, 18, 24)                                                                                   \
    I(n, HOME_VO, 19, 25)                                                                                    \
    D(n, HOME_POS, 20, 27)                                                                                   \
    I(n, SF, 21, 32)                                                                                         \
    I(n, ACC, 22, 33)                                                                                        \
    I(n, DEC, 23, 34)                                                                                        \
    I(n, VS, 24, 35)                                                                                         \
    I(n, VM, 25, 36)                                                                                         \
    I(n, VE, 26, 37)                                                                                         \
    I(n, PRE_EVENT_DIST, 27, 42)                                                                             \
    I(n, POST_EVENT_DIST, 28, 43)                                                                            \
    I(n, JG_MODE, 29, 64)                                                                                    \
    I(n, JG_DIR, 30, 65)                                                                                     \
    I(n, JG_SF, 31, 66)                                                                                      \
    I(n, JG_ACC, 32, 67)                                                                                     \
    I(n, JG_DEC, 33, 68)                                                                                     \
    I(n, JG_VM, 34, 69)                                                                                      \
    I(n, JG_OFFSET, 35, 70)                                                                                  \
    I(n, JG_DELAY, 36, 71)                                                                                   \
    I(n, JG_MAP_DI_EN, 37, 72)                                                                               \
    I(n, JG_P_JOG_DI, 38, 73)                                                                                \
    I(n, JG_N_JOG_DI, 39, 74)                                                                                \
    I(n, JG_JOG_DI, 40, 75)                                                                                  \
    I(n, SINP_WDW, 41, 81)                                                                                   \
    I(n, SINP_STBT, 42, 82)                                                                                  \
    I(n, GEAR_ENGAGE_RATE, 43, 97)                                                                           \
    I(n, GEAR_RATIO, 44, 98)                                                                                 \
    I(n, GANTRY_PROTECT_1, 45, 99)                                                                           \
    I(n, GANTRY_PROTECT_2, 46, 100)                                                                          \
    I(n, EGEAR_MASTER, 47, 101)                                                                              \
    I(n, EGEAR_SOURCE, 48, 102)                                                                              \
    I(n, PLS_IPT_MODE, 49, 128)                                                                              \
    I(n, PLS_OPT_MODE, 50, 129)                                                                              \
    I(n, ENCODER_FILTER, 51, 131)                                                                            \
    I(n, ENCODER_DIR, 52, 133)                                                                               \
    I(n, POS_UNIT_FACTOR, 53, 134)                                                                           \
    I(n, PLS_IPT_PIN_DIR, 54, 135)                                                                           \
    I(n, MOVE_RATIO, 55, 136)                                                                                \
    I(n, ERR_POS_LEVEL, 56, 292)                                                                             \
    I(n, BKL_DIST, 57, 297)                                                                                  \
    I(n, BKL_CNSP, 58, 298)                                                                                  \
    I(n, INP_LOGIC, 59, 529)

// Must equal the number of rows above, whose indexes run 0..59 without gaps. It is the stride of
// the signal table as well as the size of the number table. Were a row added without raising it,
// the tables would have too many initializers and fail to compile. Were it raised alone, the build
// would pass, but axis 1 would be looked up from entry 61 while its rows still start at entry 60.
// New rows belong at the end, or the later indexes have to be renumbered.
#define ADLINK_PRA_COUNT 60

// ---- motion status and motion I/O status bits ---------------------------------------
// X(n, name, index, bit): the mirror axis<n>MTS_<name> (axis<n>MIO_<name>) holds bit
// `bit` of the axis's status word and sits at `index` in m_mts[n] (m_mio[n]). GTM and
// GER are two names for the same bit.
#define ADLINK_MTS_TABLE(n, X)                                                                               \
    X(n, CSTP, 0, 0)                                                                                         \
    X(n, VM, 1, 1)                                                                                           \
    X(n, ACC, 2, 2)                                                                                          \
    X(n, DEC, 3, 3)                                                                                          \
    X(n, DIR, 4, 4)                                                                                          \
    X(n, MDN, 5, 5)                                                                                          \
    X(n, HMV, 6, 6)                                                                                          \
    X(n, WAIT, 7, 10)                                                                                        \
    X(n, PTB, 8, 11)                                                                                         \
    X(n, JOG, 9, 15)                                                                                         \
    X(n, ASTP, 10, 16)                                                                                       \
    X(n, BLD, 11, 17)                                                                                        \
    X(n, PRED, 12, 18)                                                                                       \
    X(n, POSTD, 13, 19)                                                                                      \
    X(n, GTM, 14, 28)                                                                                        \
    X(n, GER, 15, 28)

// Counts rows, not distinct bits: GTM and GER take indexes 14 and 15 although both read bit 28, so
// a status word with that bit set turns on two mirrors. The count is also the stride of the signal
// table, where axis 3's GER is entry 3 * 16 + 15 = 63. It has to change together with the rows,
// whose indexes run 0..15 in order.
#define ADLINK_MTS_COUNT 16

#define ADLINK_MIO_TABLE(n, X)                                                                               \
    X(n, ALM, 0, 0)                                                                                          \
    X(n, PEL, 1, 1)                                                                                          \
    X(n, MEL, 2, 2)                                                                                          \
    X(n, ORG, 3, 3)                                                                                          \
    X(n, EMG, 4, 4)                                                                                          \
    X(n, EZ, 5, 5)                                                                                           \
    X(n, INP, 6, 6)                                                                                          \
    X(n, SVON, 7, 7)                                                                                         \
    X(n, SPEL, 8, 11)                                                                                        \
    X(n, SMEL, 9, 12)

// Smaller than the highest bit number, because bits 8 to 10 have no row: SPEL sits at index 8 but
// reads bit 11. Loops and tables run over indexes 0..9 and translate to a bit number only when
// they test the word. In the signal table axis 1's SVON is entry 1 * 10 + 7 = 17.
#define ADLINK_MIO_COUNT 10

// The three per-axis tables over every axis id 0..11.
#define ADLINK_PRA_MIRROR(I, D)                                                                              \
    ADLINK_PRA_TABLE(0, I, D)                                                                                \
    ADLINK_PRA_TABLE(1, I, D)                                                                                \
    ADLINK_PRA_TABLE(2, I, D)                                                                                \
    ADLINK_PRA_TABLE(3, I, D)                                                                                \
    ADLINK_PRA_TABLE(4, I, D)                                                                                \
    ADLINK_PRA_TABLE(5, I, D)                                                                                \
    ADLINK_PRA_TABLE(6, I, D)                                                                                \
    ADLINK_PRA_TABLE(7, I, D)                                                                                \
    ADLINK_PRA_TABLE(8, I, D)                                                                                \
    ADLINK_PRA_TABLE(9, I, D)                                                                                \
    ADLINK_PRA_TABLE(10, I, D)                                                                               \
    ADLINK_PRA_TABLE(11, I, D)

// Gives 192 entries, all 16 rows of axis 0 before the first row of axis 1. The signal table
// depends on this grouping, since it is indexed by axis id * ADLINK_MTS_COUNT + index. The axis
// numbers are written out because they are pasted into identifiers, which a loop variable could
// not provide. Another axis needs a line here, a larger table, more storage and wider range checks
// in the slots.
#define ADLINK_MTS_MIRROR(X)                                                                                 \
    ADLINK_MTS_TABLE(0, X)                                                                                   \
    ADLINK_MTS_TABLE(1, X)                                                                                   \
    ADLINK_MTS_TABLE(2, X)                                                                                   \
    ADLINK_MTS_TABLE(3, X)                                                                                   \
    ADLINK_MTS_TABLE(4, X)                                                                                   \
    ADLINK_MTS_TABLE(5, X)                                                                                   \
    ADLINK_MTS_TABLE(6, X)                                                                                   \
    ADLINK_MTS_TABLE(7, X)                                                                                   \
    ADLINK_MTS_TABLE(8, X)                                                                                   \
    ADLINK_MTS_TABLE(9, X)                                                                                   \
    ADLINK_MTS_TABLE(10, X)                                                                                  \
    ADLINK_MTS_TABLE(11, X)

// Gives 120 entries in the same axis-by-axis order, so axis 11's SMEL is the last one at 11 * 10 +
// 9 = 119. A row macro passed here must accept four arguments, even if it uses only the axis and
// the name, because the table always supplies the index and the bit too.
#define ADLINK_MIO_MIRROR(X)                                                                                 \
    ADLINK_MIO_TABLE(0, X)                                                                                   \
    ADLINK_MIO_TABLE(1, X)                                                                                   \
    ADLINK_MIO_TABLE(2, X)                                                                                   \
    ADLINK_MIO_TABLE(3, X)                                                                                   \
    ADLINK_MIO_TABLE(4, X)                                                                                   \
    ADLINK_MIO_TABLE(5, X)                                                                                   \
    ADLINK_MIO_TABLE(6, X)                                                                                   \
    ADLINK_MIO_TABLE(7, X)                                                                                   \
    ADLINK_MIO_TABLE(8, X)                                                                                   \
    ADLINK_MIO_TABLE(9, X)                                                                                   \
    ADLINK_MIO_TABLE(10, X)                                                                                  \
    ADLINK_MIO_TABLE(11, X)

#define ADLINK_PRA_INT_PROPERTY(n, name, i, num)                                                             \
    Q_PROPERTY(qint32 axis##n##PRA_##name READ axis##n##PRA_##name WRITE setAxis##n##PRA_##name NOTIFY       \
                   axis##n##PRA_##name##Changed FINAL)
// Used for the D rows, which are HOME_SHIFT and HOME_POS. Only the type seen by Qt and by bindings
// differs from the integer form; the stored value is still a qint32, so a fraction written through
// the property does not survive a read. It has to be paired with ADLINK_PRA_DOUBLE_ACCESSORS,
// whose getter has the same return type.
#define ADLINK_PRA_DOUBLE_PROPERTY(n, name, i, num)                                                          \
    Q_PROPERTY(double axis##n##PRA_##name READ axis##n##PRA_##name WRITE setAxis##n##PRA_##name NOTIFY       \
                   axis##n##PRA_##name##Changed FINAL)

// Shared by the integer and double accessors so that both kinds store in one way. It takes the
// index but not the card's parameter number, because storage follows the dense index: number 529
// is kept at m_pra[n][59]. Mixing the two up would run far past the 60 values held for an axis. It
// changes the mirror only and contains no call that writes the parameter to the card.
#define ADLINK_PRA_SETTER(n, name, i)                                                                        \
    void setAxis##n##PRA_##name(qint32 value)                                                                \
    {                                                                                                        \
        storeMirror(m_pra[n][i], value, &Adlink::axis##n##PRA_##name##Changed);                              \
    }

// Getter and setter use the same index i, which the table supplies, so they cannot drift apart.
// The value returned is the one last stored by a setter or by onAxisPraChanged or
// onAxisPrafChanged. Until one of these has run for the parameter, the getter returns whatever the
// class initialised the storage with.
#define ADLINK_PRA_INT_ACCESSORS(n, name, i, num)                                                            \
    qint32 axis##n##PRA_##name() const                                                                       \
    {                                                                                                        \
        return m_pra[n][i];                                                                                  \
    }                                                                                                        \
    ADLINK_PRA_SETTER(n, name, i)

// A double written through the meta-object keeps its integer part.
#define ADLINK_PRA_DOUBLE_ACCESSORS(n, name, i, num)                                                         \
    double axis##n##PRA_##name() const                                                                       \
    {                                                                                                        \
        return m_pra[n][i];                                                                                  \
    }                                                                                                        \
    ADLINK_PRA_SETTER(n, name, i)                                                                            \
    void setAxis##n##PRA_##name(double value)                                                                \
    {                                                                                                        \
        setAxis##n##PRA_##name(truncateToInt32(value));                                                      \
    }

#define ADLINK_PRA_SIGNAL(n, name, i, num) void axis##n##PRA_##name##Changed();

// The arguments i and bit are there only to match the shape of a table row. GTM and GER become two
// properties with separate names, setters and signals, although the card reports them in one bit.
// Bindings can use either name, and onAxisStatusChanged fills both from the same status word.
#define ADLINK_MTS_PROPERTY(n, name, i, bit)                                                                 \
    Q_PROPERTY(bool axis##n##MTS_##name READ axis##n##MTS_##name WRITE setAxis##n##MTS_##name NOTIFY         \
                   axis##n##MTS_##name##Changed FINAL)
// Kept apart from the motion status form because the two come from different card words and
// different arrays, where equal bit numbers mean different things. Bit 4, for instance, is DIR in
// the motion status word and EMG in the motion I/O word, giving axis0MTS_DIR and axis0MIO_EMG.
#define ADLINK_MIO_PROPERTY(n, name, i, bit)                                                                 \
    Q_PROPERTY(bool axis##n##MIO_##name READ axis##n##MIO_##name WRITE setAxis##n##MIO_##name NOTIFY         \
                   axis##n##MIO_##name##Changed FINAL)

// The setter goes through storeMirror, whereas onAxisStatusChanged writes m_mts directly and emits
// for all 16 rows on each status word it accepts. A value set here therefore lasts only until that
// axis's next status word. Setting axis0MTS_GTM changes index 14 alone and leaves GER at index 15
// as it was, so the two agree only after a status word has been taken in.
#define ADLINK_MTS_ACCESSORS(n, name, i, bit)                                                                \
    bool axis##n##MTS_##name() const                                                                         \
    {                                                                                                        \
        return m_mts[n][i];                                                                                  \
    }                                                                                                        \
    void setAxis##n##MTS_##name(bool value)                                                                  \
    {                                                                                                        \
        storeMirror(m_mts[n][i], value, &Adlink::axis##n##MTS_##name##Changed);                              \
    }
// These mirrors are for display and binding. The rule that drops the homed state looks at the raw
// word read from the card and not at m_mio, so writing axis0MIO_SVON or axis0MIO_ALM here neither
// causes nor hides a fault. As with the motion status bits, the axis's next word replaces what was
// written.
#define ADLINK_MIO_ACCESSORS(n, name, i, bit)                                                                \
    bool axis##n##MIO_##name() const                                                                         \
    {                                                                                                        \
        return m_mio[n][i];                                                                                  \
    }                                                                                                        \
    void setAxis##n##MIO_##name(bool value)                                                                  \
    {                                                                                                        \
        storeMirror(m_mio[n][i], value, &Adlink::axis##n##MIO_##name##Changed);                              \
    }

// Emitted for all rows of an axis whenever onAxisStatusChanged takes in a status word, even if no
// bit has changed. A receiver must tolerate repeated notifications and should not treat one as an
// edge; to detect a change it has to compare the getter's result with the value it saw before.
#define ADLINK_MTS_SIGNAL(n, name, i, bit) void axis##n##MTS_##name##Changed();
// Also emitted on every accepted word, in table order from ALM to SMEL. The slot stores a bit and
// announces it before going on to the next, so a receiver called directly from the ALM signal can
// still read the previous pass's value for the rows that follow, such as EMG or SVON. Code that
// needs several bits from the same word should take the word itself.
#define ADLINK_MIO_SIGNAL(n, name, i, bit) void axis##n##MIO_##name##Changed();
