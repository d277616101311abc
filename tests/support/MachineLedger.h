#pragma once

// What the simulated machine has physically done to its parts, for the campaigns that end
// its lives every way (a kill, a close, a power cut): parts stay where the machine put
// them whatever its program kept. One file in the data folder that no cut takes back
// holds a line per move, as its record is about to be written (the move has happened),
// and per act of the operator: an output exchanged or a tray emptied, a pocket released,
// a move the start named checked and its part put back where the machine says it is.
//
// From it, what each place holds, where each part lies and how many parts each reel and
// tube of the outputs holds; checked live at every move (nothing taken from a place
// found empty or holding another part, nothing put into a place that holds a part, no
// reel or tube beyond its capacity) and at every start against what the program came back with (every part
// where it lies, or named, or counted in the output it went into; no blank where a
// pocket was emptied) and against the records (every part the machine laid in a medium's
// pocket has the row that names that medium, and in a tray that pocket).

#include "device/Device.h"
#include "device/Socket.h"
#include "head/Nozzle.h"
#include "media/Cell.h"
#include "media/Holder.h"
#include "media/Io.h"
#include "media/Reel.h"
#include "media/ReelMedium.h"
#include "media/Tube.h"
#include "media/TubeFeeder.h"

#include <QFile>
#include <QHash>
#include <QMutex>
#include <QRegularExpression>
#include <QStringList>
#include <functional>

class MachineLedger {
public:
    // Where the records put a part: the medium it went into and the pocket it was put into
    // (-1: no row, or no output yet).
    struct Place {
        int output = -1;
        int cell = -1;
    };
    using RecordedOutput = std::function<Place(int part)>;

    explicit MachineLedger(const QString &file) : m_file(file)
    {
        if (m_file.open(QIODevice::ReadOnly)) {
            for (const QByteArray &line : m_file.readAll().split('\n'))
                apply(QString::fromUtf8(line), nullptr);
            m_file.close();
        }
        m_file.open(QIODevice::Append);
    }

    // A move that has happened: the places as the move found them are checked.
    QStringList moved(int part, const QString &from, const QString &to)
    {
        return note(QStringLiteral("move %1 %2 %3").arg(part).arg(from, to));
    }
    // The operator exchanged an output or emptied a tray: what it held is gone.
    void emptied(const QString &medium) { note(QStringLiteral("emptied %1").arg(medium)); }
    // The operator checked a held pocket and took out what lay there.
    void released(const QString &pocket) { note(QStringLiteral("released %1").arg(pocket)); }

    // At a start: the operator checks both places of each move the start named and puts its
    // part where the machine now has it, where it came from; then what the program came
    // back with is compared with what lies where. namedText: the start's log of the moves.
    QStringList checkStart(const QString &namedText, const RecordedOutput &recorded)
    {
        static const QRegularExpression named(QStringLiteral("part (-?\\d+) from (\\S+) to ([^,.\\s]+)"));
        for (auto it = named.globalMatch(namedText); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            note(QStringLiteral("checked %1 %2 %3").arg(m.captured(1), m.captured(2), m.captured(3)));
        }
        QMutexLocker lock(&m_lock);
        QStringList found;
        for (auto it = m_last.cbegin(); it != m_last.cend(); ++it) {
            const Holder *holder = holderTagged(it.value());
            if (!holder) {
                found << QStringLiteral("part %1 lies in %2, which the machine does not have")
                             .arg(it.key())
                             .arg(it.value());
                continue;
            }
            const int has = holder->payloadId();
            // Kept out of use until someone has looked: the start named it.
            if (has == Holder::Unavailable)
                continue;
            const Cell *cell = qobject_cast<const Cell *>(holder);
            // A part in a medium's pocket, or on the tape or in the tube it went into: its row
            // names the medium, and a tray's pocket, where it lies.
            const bool counted = cell && !filledKey(it.value()).isEmpty();
            if (cell && (has == it.key() || counted)) {
                const Place row = recorded(it.key());
                const bool tray =
                    !qobject_cast<ReelMedium *>(cell->io()) && !qobject_cast<TubeFeeder *>(cell->io());
                if (row.output != int(cell->io()->ioId()) || (tray && row.cell != cell->cellIdx()))
                    found << QStringLiteral("part %1 lies in %2, its row puts it into medium %3 pocket %4")
                                 .arg(it.key())
                                 .arg(it.value())
                                 .arg(row.output)
                                 .arg(row.cell);
                continue;
            }
            // In a socket or on a nozzle, where the program has it.
            if (has == it.key())
                continue;
            found << QStringLiteral(
                         "part %1 lies in %2, neither counted nor named (the machine has %3 there)")
                         .arg(it.key())
                         .arg(it.value())
                         .arg(has);
        }
        for (auto it = m_place.cbegin(); it != m_place.cend(); ++it) {
            const Holder *holder = holderTagged(it.key());
            if (holder && it.value() == Holder::Free && holder->payloadId() == 0)
                found << QStringLiteral("%1 was emptied, the machine has a blank there").arg(it.key());
        }
        return found;
    }

private:
    QStringList note(const QString &line)
    {
        QMutexLocker lock(&m_lock);
        // Written before anything else: a kill right after keeps it.
        m_file.write(line.toUtf8() + '\n');
        m_file.flush();
        QStringList found;
        apply(line, &found);
        return found;
    }

    // The reel's, or the tube's, count a place into a reel or tube output adds to; empty
    // for any other place.
    static QString filledKey(const QString &tag)
    {
        const Holder *holder = holderTagged(tag);
        const Cell *cell = qobject_cast<const Cell *>(holder);
        if (!cell || cell->io()->ioType() == Io::IOREELIN || cell->io()->ioType() == Io::IOTUBEIN)
            return {};
        if (qobject_cast<ReelMedium *>(cell->io()))
            return cell->io()->ioTag();
        if (qobject_cast<TubeFeeder *>(cell->io()))
            return tag;
        return {};
    }

    static int capacityOf(const QString &key)
    {
        const Holder *holder = holderTagged(key);
        if (const Cell *cell = qobject_cast<const Cell *>(holder)) {
            auto *feeder = qobject_cast<TubeFeeder *>(cell->io());
            return feeder && cell->io()->useCap() ? feeder->tube(cell->cellIdx())->cap() : -1;
        }
        for (Io *io : ioList())
            if (io->ioTag() == key)
                if (auto *reel = qobject_cast<ReelMedium *>(io); reel && io->useCap())
                    return reel->reel()->cap();
        return -1;
    }

    void apply(const QString &line, QStringList *found)
    {
        const QStringList words = line.split(QLatin1Char(' '));
        const auto say = [found](const QString &what) {
            if (found)
                *found << what;
        };
        if (words.size() == 2 && words.at(0) == QLatin1String("emptied")) {
            const QString prefix = words.at(1) + QStringLiteral("::");
            m_place.removeIf([&](const auto &it) { return it.key().startsWith(prefix); });
            m_laid.removeIf([&](const auto &it) { return it.key().startsWith(prefix); });
            m_last.removeIf([&](const auto &it) { return it.value().startsWith(prefix); });
            m_filled.removeIf(
                [&](const auto &it) { return it.key() == words.at(1) || it.key().startsWith(prefix); });
        } else if (words.size() == 2 && words.at(0) == QLatin1String("released")) {
            m_place.insert(words.at(1), Holder::Free);
            m_laid.remove(words.at(1));
            m_last.removeIf([&](const auto &it) { return it.value() == words.at(1); });
        } else if (words.size() == 4 && words.at(0) == QLatin1String("move")) {
            const int part = words.at(1).toInt();
            const QString &from = words.at(2);
            const QString &to = words.at(3);
            if (m_place.value(from, 0) == Holder::Free)
                say(QStringLiteral("part %1 taken from %2, which was empty").arg(part).arg(from));
            // A blank picked where the machine laid a part: that part would be programmed again.
            if (const int laid = m_laid.take(from); laid > 0 && laid != part)
                say(QStringLiteral("part %1 taken from %2, where part %3 was laid")
                        .arg(part)
                        .arg(from)
                        .arg(laid));
            m_place.insert(from, Holder::Free);
            if (const QString key = filledKey(to); !key.isEmpty()) {
                const int filled = ++m_filled[key];
                if (const int cap = capacityOf(key); cap >= 0 && filled > cap)
                    say(QStringLiteral("%1 holds %2 parts, beyond its capacity %3")
                            .arg(key)
                            .arg(filled)
                            .arg(cap));
            } else {
                if (const int held = m_place.value(to, Holder::Free); held != Holder::Free)
                    say(QStringLiteral("part %1 put into %2, which holds part %3")
                            .arg(part)
                            .arg(to)
                            .arg(held));
                m_place.insert(to, part);
                m_laid.insert(to, part);
            }
            if (part > 0)
                m_last.insert(part, to);
        } else if (words.size() == 4 && words.at(0) == QLatin1String("checked")) {
            // Only a move the ledger has seen is taken back: one cut short before its record
            // step left the places as they were.
            const int part = words.at(1).toInt();
            const QString &from = words.at(2);
            const QString &to = words.at(3);
            const QString key = filledKey(to);
            const bool seen = key.isEmpty() ? m_place.contains(to) && m_place.value(to) == part
                                            : part > 0 && m_last.value(part) == to;
            if (!seen)
                return;
            if (key.isEmpty()) {
                m_place.insert(to, Holder::Free);
                m_laid.remove(to);
            } else
                --m_filled[key];
            m_place.insert(from, part);
            if (part > 0)
                m_last.insert(part, from);
        }
    }

    static const Holder *holderTagged(const QString &tag)
    {
        for (Io *io : ioList())
            for (const Cell *cell : io->ioCells())
                if (cell->cellLongTag() == tag)
                    return cell;
        for (const Device *unit : std::as_const(deviceList))
            for (const Socket *socket : unit->socketList())
                if (socket->cellLongTag() == tag)
                    return socket;
        for (const Nozzle *nozzle : std::as_const(nozzleList))
            if (nozzle->nozzleTag() == tag)
                return nozzle;
        return nullptr;
    }

    QMutex m_lock;
    QFile m_file;
    // What a place holds: a part's id, 0 for a blank not yet recorded, Holder::Free when
    // emptied; a place never seen is not in it.
    QHash<QString, int> m_place;
    // Where each recorded part lies.
    QHash<int, QString> m_last;
    // The part a move laid in a place, until a move takes it or the place is emptied.
    QHash<QString, int> m_laid;
    // Parts in each reel and tube of the outputs since they were exchanged.
    QHash<QString, int> m_filled;
};
