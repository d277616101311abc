#pragma once

#include "card/Aps.h"

#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <QStringList>
#include <QThread>
#include <functional>
#include <mutex>
#include <type_traits>

// A card library replacement for the tests: it sits in front of the installed entries
// of the start-up configuration, writes every call down with all its values (floating
// point ones too, which the simulator's own recorder leaves out), and can make the
// Nth call it sees fail with a code, without calling the entry behind it. It can also
// make board 0 report a 4-axis card, so both board orders can be driven, and change
// the boards and card names that opening the cards finds.
//
// Apart from those calls it keeps the move commands that reach the cards (absolute,
// linear, velocity and homing moves), from any thread, each with its time and thread:
// which motion was commanded when, also during a production run.
//
// One at a time; the entries behind it are put back when it goes.
class CardTap {
public:
    struct Move {
        qint64 atNs; // since the tap was made
        Qt::HANDLE thread;
        QString call;
    };

    CardTap()
    {
        m_clock.start();
        current() = this;
        install<&Aps::APS_set_board_param>("APS_set_board_param");
        install<&Aps::APS_set_axis_param>("APS_set_axis_param");
        install<&Aps::APS_set_axis_param_f>("APS_set_axis_param_f");
        install<&Aps::APS_write_d_output>("APS_write_d_output");
        install<&Aps::APS_int_enable>("APS_int_enable");
        install<&Aps::APS_set_timer_counter>("APS_set_timer_counter");
        install<&Aps::APS_set_trigger_param>("APS_set_trigger_param");
        install<&Aps::APS_set_trigger_linear>("APS_set_trigger_linear");
        install<&Aps::APS_set_servo_on>("APS_set_servo_on");
        install<&Aps::APS_get_axis_param>("APS_get_axis_param");
        install<&Aps::APS_get_axis_param_f>("APS_get_axis_param_f");
        Aps &table = apsForInstall();
        m_triggerTable = table.APS_set_trigger_table;
        table.APS_set_trigger_table = &CardTap::triggerTable;
        m_triggerTableData = table.APS_set_trigger_table_data;
        table.APS_set_trigger_table_data = &CardTap::triggerTableData;
        m_firstAxisId = table.APS_get_first_axisId;
        table.APS_get_first_axisId = &CardTap::firstAxisId;
        m_initial = table.APS_initial;
        table.APS_initial = &CardTap::initial;
        m_cardName = table.APS_get_card_name;
        table.APS_get_card_name = &CardTap::getCardName;
        installMove<&Aps::APS_absolute_move>("APS_absolute_move");
        installMove<&Aps::APS_velocity_move>("APS_velocity_move");
        installMove<&Aps::APS_home_move>("APS_home_move");
        linearOriginal() = table.APS_absolute_linear_move;
        table.APS_absolute_linear_move = &CardTap::linearMove;
    }

    ~CardTap()
    {
        for (const auto &restore : m_restore)
            restore();
        Aps &table = apsForInstall();
        table.APS_set_trigger_table = m_triggerTable;
        table.APS_set_trigger_table_data = m_triggerTableData;
        table.APS_get_first_axisId = m_firstAxisId;
        table.APS_initial = m_initial;
        table.APS_get_card_name = m_cardName;
        table.APS_absolute_linear_move = linearOriginal();
        current() = nullptr;
    }

    CardTap(const CardTap &) = delete;
    CardTap &operator=(const CardTap &) = delete;

    // Calls as "APS_set_axis_param_f(3, 7, 100000000)": integers and doubles in their
    // shortest exact form, out-values left out, an array as its values in brackets.
    QStringList calls;

    // From now on the call numbered n (counted from 1 over everything written down)
    // returns code.
    void failCall(int n, qint32 code)
    {
        m_failAt = calls.size() + n;
        m_failCode = code;
    }
    // Board 0 answers as the 4-axis card and board 1 as the 8-axis card.
    bool swapBoards = false;
    // What opening the cards reports as the boards found, and the name every card
    // reports; negative leaves the simulator's answer.
    qint32 boardBits = -1;
    qint32 cardName = -1;

    // The move commands so far, in the order they reached the cards.
    QList<Move> moves() const
    {
        std::lock_guard lock(m_movesMutex);
        return m_moves;
    }
    // On the tap's clock.
    qint64 elapsedNs() const { return m_clock.nsecsElapsed(); }

    // Runs during on this thread while a linear X/Y move is on the card, keeping that
    // move from returning to its caller until during has returned; false, without
    // running it, when no linear move is on the card.
    bool whileLinearMoveRuns(const std::function<void()> &during)
    {
        std::lock_guard lock(m_linearMutex);
        if (m_linearRunning == 0)
            return false;
        during();
        return true;
    }

private:
    static CardTap *&current()
    {
        static CardTap *tap = nullptr;
        return tap;
    }

    static QString text(qint32 value) { return QString::number(value); }
    static QString text(double value) { return QString::number(value, 'g', 17); }
    template <typename T> static QString text(T *) { return {}; }

    // The call's return when it is the one to fail, after writing it down.
    bool note(const char *name, QStringList args, qint32 *code)
    {
        args.removeAll(QString());
        calls.append(QStringLiteral("%1(%2)").arg(QLatin1String(name), args.join(QStringLiteral(", "))));
        if (calls.size() != m_failAt)
            return false;
        *code = m_failCode;
        return true;
    }

    template <auto Slot> struct Entry;
    template <typename... A, qint32 (*Aps::*Slot)(A...)> struct Entry<Slot> {
        static inline qint32 (*original)(A...) = nullptr;
        static inline const char *name = nullptr;
        static qint32 call(A... args)
        {
            qint32 code = 0;
            if (current()->note(name, {text(args)...}, &code))
                return code;
            return original(args...);
        }
    };

    template <auto Slot> void install(const char *name)
    {
        using E = Entry<Slot>;
        Aps &table = apsForInstall();
        E::original = table.*Slot;
        E::name = name;
        table.*Slot = &E::call;
        m_restore.append([] { apsForInstall().*Slot = E::original; });
    }

    void noteMove(const char *name, QStringList args)
    {
        Move move{m_clock.nsecsElapsed(), QThread::currentThreadId(),
                  QStringLiteral("%1(%2)").arg(QLatin1String(name), args.join(QStringLiteral(", ")))};
        std::lock_guard lock(m_movesMutex);
        m_moves.append(std::move(move));
    }

    // A move entry: written down, then passed on. Calls that come after the tap has
    // gone (a worker still finishing) go straight on.
    template <auto Slot> struct MoveEntry;
    template <typename... A, qint32 (*Aps::*Slot)(A...)> struct MoveEntry<Slot> {
        static inline qint32 (*original)(A...) = nullptr;
        static inline const char *name = nullptr;
        static qint32 call(A... args)
        {
            if (CardTap *tap = current())
                tap->noteMove(name, {text(args)...});
            return original(args...);
        }
    };

    template <auto Slot> void installMove(const char *name)
    {
        using E = MoveEntry<Slot>;
        Aps &table = apsForInstall();
        E::original = table.*Slot;
        E::name = name;
        table.*Slot = &E::call;
        m_restore.append([] { apsForInstall().*Slot = E::original; });
    }

    static decltype(Aps::APS_absolute_linear_move) &linearOriginal()
    {
        static decltype(Aps::APS_absolute_linear_move) original = nullptr;
        return original;
    }

    // The linear move runs on its caller's thread for the whole motion: the tap counts
    // it as running until the entry behind it returns.
    static qint32 linearMove(qint32 dimension, const qint32 *axes, const qint32 *positions, qint32 maxSpeed)
    {
        CardTap *tap = current();
        if (!tap)
            return linearOriginal()(dimension, axes, positions, maxSpeed);
        QStringList targets;
        for (qint32 i = 0; i < dimension && i < 2; ++i)
            targets << text(positions[i]);
        tap->noteMove(
            "APS_absolute_linear_move",
            {text(dimension), QStringLiteral("[%1]").arg(targets.join(QLatin1Char(' '))), text(maxSpeed)});
        {
            std::lock_guard lock(tap->m_linearMutex);
            ++tap->m_linearRunning;
        }
        const qint32 rc = linearOriginal()(dimension, axes, positions, maxSpeed);
        std::lock_guard lock(tap->m_linearMutex);
        --tap->m_linearRunning;
        return rc;
    }

    // The two ways of loading a compare table, written down with the table's values.
    static bool noteTable(const char *name, qint32 board, qint32 trigger, const qint32 *positions,
                          qint32 count, qint32 *code)
    {
        QStringList values;
        for (qint32 i = 0; i < count; ++i)
            values << text(positions[i]);
        return current()->note(name,
                               {text(board), text(trigger),
                                QStringLiteral("[%1]").arg(values.join(QLatin1Char(' '))), text(count)},
                               code);
    }

    static qint32 triggerTable(qint32 board, qint32 trigger, const qint32 *positions, qint32 count)
    {
        qint32 code = 0;
        if (noteTable("APS_set_trigger_table", board, trigger, positions, count, &code))
            return code;
        return current()->m_triggerTable(board, trigger, positions, count);
    }

    static qint32 triggerTableData(qint32 board, qint32 trigger, const qint32 *positions, qint32 count)
    {
        qint32 code = 0;
        if (noteTable("APS_set_trigger_table_data", board, trigger, positions, count, &code))
            return code;
        return current()->m_triggerTableData(board, trigger, positions, count);
    }

    static qint32 firstAxisId(qint32 board, qint32 *firstAxis, qint32 *axisCount)
    {
        const qint32 rc = current()->m_firstAxisId(board, firstAxis, axisCount);
        if (current()->swapBoards && (board == 0 || board == 1)) {
            *firstAxis = board == 0 ? 0 : 4;
            *axisCount = board == 0 ? 4 : 8;
        }
        return rc;
    }

    static qint32 initial(qint32 *boardBits, qint32 mode)
    {
        const qint32 rc = current()->m_initial(boardBits, mode);
        if (current()->boardBits >= 0)
            *boardBits = current()->boardBits;
        return rc;
    }

    static qint32 getCardName(qint32 board, qint32 *cardName)
    {
        const qint32 rc = current()->m_cardName(board, cardName);
        if (current()->cardName >= 0)
            *cardName = current()->cardName;
        return rc;
    }

    QElapsedTimer m_clock;
    mutable std::mutex m_movesMutex;
    QList<Move> m_moves;
    std::mutex m_linearMutex;
    int m_linearRunning = 0;
    int m_failAt = -1;
    qint32 m_failCode = 0;
    QList<void (*)()> m_restore;
    decltype(Aps::APS_set_trigger_table) m_triggerTable = nullptr;
    decltype(Aps::APS_set_trigger_table_data) m_triggerTableData = nullptr;
    decltype(Aps::APS_get_first_axisId) m_firstAxisId = nullptr;
    decltype(Aps::APS_initial) m_initial = nullptr;
    decltype(Aps::APS_get_card_name) m_cardName = nullptr;
};
