#include "RunStart.h"

#include "media/Holder.h"

#include <QCoreApplication>

// The texts production asked alone before keep its translation context.
namespace {

using MediaRoles::Words;
using RunStart::Mode;

// Which rules a mode takes (the table in the header).
struct Takes {
    bool roles = false;
    bool homed = false;
    bool partsLeft = false;
    bool anyPart = false;
    bool noUnitJob = false;
    bool noProductionInHand = false;
    bool output = false;
    bool passInTravel = false;
    bool frozenTubes = false;
};

Takes takesOf(Mode mode)
{
    Takes takes;
    switch (mode) {
    case Mode::Production:
        takes.roles = takes.homed = takes.partsLeft = takes.passInTravel = takes.frozenTubes = true;
        break;
    case Mode::Clearing:
        takes.roles = takes.homed = true;
        break;
    case Mode::Conversion:
        takes.roles = takes.homed = takes.partsLeft = takes.noProductionInHand = takes.output =
            takes.frozenTubes = true;
        break;
    case Mode::Reload:
        takes.partsLeft = takes.anyPart = takes.noUnitJob = true;
        break;
    case Mode::SelfCheck:
    case Mode::SelfTest:
    case Mode::Measuring:
        takes.homed = takes.partsLeft = true;
        break;
    }
    return takes;
}

// text is marked for translation where it is written (QT_TRANSLATE_NOOP).
QString say(const char *context, const char *text, Words words)
{
    return words == Words::Operator ? QCoreApplication::translate(context, text) : QString::fromLatin1(text);
}

QString nameOf(const StartView::Holder &holder, Words words)
{
    return words == Words::Operator ? holder.name : holder.tag;
}

// The holders whose part id is id, named.
QStringList holding(const StartView &view, int id, Words words)
{
    QStringList names;
    for (const StartView::Holder &holder : view.holders)
        if (holder.payloadId == id)
            names << nameOf(holder, words);
    return names;
}

// The gantry refuses every move until it is homed, but a run would switch the units'
// socket clamps before its first move: nothing is started at all.
QString notHomed(const StartView &view, Words words)
{
    if (view.homed)
        return {};
    return say("RunStart",
               QT_TRANSLATE_NOOP("RunStart", "The machine is not homed: nothing is started until its "
                                             "homing has ended (the homing window's Probe)."),
               words);
}

// What an interrupted run left, every kind of it named: its parts (of unknown result), the
// parts without a record (a conversion's) and the places a move may have left a part in
// without its record.
QStringList partsLeft(const StartView &view, Words words)
{
    QStringList said;
    if (!view.leftBehind.isEmpty()) {
        QStringList ids;
        for (const int id : view.leftBehind)
            ids << QString::number(id);
        said << (ids.size() == 1
                     ? say("AutoProg",
                           QT_TRANSLATE_NOOP("AutoProg", "Part %1 was left in a socket or on a nozzle by an "
                                                         "interrupted run: run a clearing or reset first."),
                           words)
                     : say("AutoProg",
                           QT_TRANSLATE_NOOP("AutoProg", "Parts %1 were left in sockets or on nozzles by an "
                                                         "interrupted run: run a clearing or reset first."),
                           words))
                    .arg(ids.join(QStringLiteral(", ")));
    }
    // A part without a record (a conversion's, on a nozzle or in a socket) keeps its place
    // from production for good, and on a nozzle it may lie in the pocket its place was cut
    // short into: a clearing puts it into the reject tray.
    if (const QStringList places = holding(view, 0, words); !places.isEmpty())
        said << say("AutoProg",
                    QT_TRANSLATE_NOOP(
                        "AutoProg", "Parts without a record (a conversion's) are left in %1: run a clearing, "
                                    "which puts them into the reject tray, or a reset first."),
                    words)
                    .arg(places.join(QStringLiteral(", ")));
    // A nozzle or socket a move may have reached without its record (the program stopped,
    // or the database refused the part's row) may hold the part: nothing is picked onto or
    // placed into it until it has been checked.
    if (const QStringList unchecked = holding(view, Holder::Unavailable, words); !unchecked.isEmpty())
        said << say("AutoProg",
                    QT_TRANSLATE_NOOP("AutoProg",
                                      "%1 may hold a part that a move left there without its record: check, "
                                      "then run a clearing or reset first."),
                    words)
                    .arg(unchecked.join(QStringLiteral(", ")));
    return said;
}

// Every other part a nozzle or a socket holds (production's own, which a stop left there):
// the reload rebuilds the settings they are recorded against.
QString anyPart(const StartView &view, Words words)
{
    QStringList names;
    for (const StartView::Holder &holder : view.holders)
        if (holder.payloadId > 0 && !view.leftBehind.contains(holder.payloadId))
            names << nameOf(holder, words);
    if (names.isEmpty())
        return {};
    return say("AutoReload",
               QT_TRANSLATE_NOOP("AutoReload", "Project reload refused: parts are held in the machine (%1). "
                                               "Clear them first."),
               words)
        .arg(names.join(QStringLiteral(", ")));
}

// The label's file rebuilds what a unit's job writes its results into.
QString unitJobRunning(const StartView &view, Words words)
{
    if (view.unitJobs <= 0)
        return {};
    return say("AutoReload",
               QT_TRANSLATE_NOOP("AutoReload", "Project reload refused: a programmer unit's job still runs."),
               words);
}

// The nozzles carrying recorded parts that no output counts yet: parts production took
// from its input or out of a socket, a stop or a halt left on them. Production goes on
// with them; a conversion would put them into its output counted by no scope.
QString productionInHand(const StartView &view, Words words)
{
    QStringList carried;
    for (const StartView::Holder &holder : view.holders) {
        // Those an interrupted run left are named with the rest of what it left.
        if (!holder.nozzle || holder.payloadId <= 0 || !holder.production ||
            view.leftBehind.contains(holder.payloadId))
            continue;
        carried << say("RunStart", QT_TRANSLATE_NOOP("RunStart", "part %1 on %2"), words)
                       .arg(holder.payloadId)
                       .arg(nameOf(holder, words));
    }
    if (carried.isEmpty())
        return {};
    return say("RunStart",
               QT_TRANSLATE_NOOP("RunStart", "The nozzles carry parts of production (%1): a conversion "
                                             "would put them into its output counted by no one. Run a "
                                             "clearing or production first."),
               words)
        .arg(carried.join(QStringLiteral(", ")));
}

// A conversion picks as many parts as its quantity still needs, whatever its output: with
// none it would carry them until its stall end, and production after it be refused until a
// clearing put good parts into the reject tray.
QString noOutput(const StartView &view, Words words)
{
    if (!view.reach.value(view.roles.output).isEmpty())
        return {};
    return say("RunStart",
               QT_TRANSLATE_NOOP("RunStart", "No output(s): a conversion puts its parts into the output "
                                             "medium, and none is set. Set one (I/O configuration, or "
                                             "POST /io) first."),
               words);
}

} // namespace

namespace RunStart {

QString refusal(Mode mode, const StartView &view, Words words)
{
    const Takes takes = takesOf(mode);
    QStringList why;
    // Roles no run can work, kept from before they were refused where they are set (an
    // older snapshot): each would exchange a medium without end.
    if (takes.roles)
        why << MediaRoles::refusal(view.roles, words, view.reach);
    if (takes.homed)
        why << notHomed(view, words);
    if (takes.partsLeft)
        why << partsLeft(view, words);
    if (takes.anyPart)
        why << anyPart(view, words);
    if (takes.noUnitJob)
        why << unitJobRunning(view, words);
    if (takes.noProductionInHand)
        why << productionInHand(view, words);
    if (takes.output)
        why << noOutput(view, words);
    if (takes.passInTravel)
        why << view.passOutsideTravel;
    if (takes.frozenTubes)
        why << view.frozenTubes;
    why.removeAll(QString());
    return why.join(QLatin1Char(' '));
}

QString refusal(Mode mode)
{
    return refusal(mode, StartView::now(), Words::Operator);
}

QStringList uncheckedPlaces()
{
    return holding(StartView::now(), Holder::Unavailable, Words::Operator);
}

QStringList unrecordedPlaces()
{
    return holding(StartView::now(), 0, Words::Operator);
}

} // namespace RunStart
