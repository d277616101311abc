#include "RunStart.h"

#include "device/Device.h"
#include "media/Holder.h"

#include <QCoreApplication>

#include <algorithm>

// The texts production asked alone before keep its translation context.
namespace {

using MediaRoles::Words;
using RunStart::Mode;

// Which rules a mode takes.
struct Takes {
    bool roles = false;
    bool homed = false;
    bool partsLeft = false;
    bool anyPart = false;
    bool noUnitJob = false;
    bool noProductionInHand = false;
    bool output = false;
    bool traysPresent = false;
    bool adapters = false;
    bool passInTravel = false;
    bool frozenTubes = false;
};

Takes takesOf(Mode mode)
{
    Takes takes;
    switch (mode) {
    case Mode::Production:
        takes.roles = takes.homed = takes.partsLeft = takes.traysPresent = takes.adapters =
            takes.passInTravel = takes.frozenTubes = true;
        break;
    case Mode::Clearing:
        takes.roles = takes.homed = takes.traysPresent = takes.adapters = true;
        break;
    case Mode::Conversion:
        takes.roles = takes.homed = takes.partsLeft = takes.noProductionInHand = takes.output =
            takes.traysPresent = takes.frozenTubes = true;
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
        if (!holder.nozzle || holder.payloadId <= 0 || !holder.uncounted ||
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

// Whether a role choice stands for the medium tagged so.
bool inRole(const StartView &view, int role, const QString &tag)
{
    const QList<MediaRoles::Medium> media = view.reach.value(role);
    return std::any_of(media.cbegin(), media.cend(),
                       [&tag](const MediaRoles::Medium &m) { return m.tag == tag; });
}

// A tray of the input or the output whose presence input is off while the exchanger's
// inputs are read: the run would pick from or place into a tray that is not there.
QStringList traysAbsent(const StartView &view, Words words)
{
    QStringList said;
    if (!view.autoTray)
        return said;
    for (const StartView::Tray &tray : view.trays)
        if (!tray.online &&
            (inRole(view, view.roles.input, tray.tag) || inRole(view, view.roles.output, tray.tag)))
            said << say("AutoProg", QT_TRANSLATE_NOOP("AutoProg", "Tray {%01} is offline."), words)
                        .arg(words == Words::Operator ? tray.name : tray.tag);
    return said;
}

// The units the adapter check covers whose adapter, as they last reported it, does not
// match the project. One still checking its sockets or programming is passed over, as the
// run's own check passes it over; one that has reported nothing is asked as the run begins.
QList<StartView::Unit> unmatched(const StartView &view)
{
    QList<StartView::Unit> units;
    if (!view.adapterChecked)
        return units;
    for (const StartView::Unit &unit : view.units)
        if ((unit.used || !view.adapterUsedOnly) && !unit.busy &&
            unit.adapter == StartView::Adapter::Unmatched)
            units << unit;
    return units;
}

QStringList adaptersUnmatched(const StartView &view, Words words)
{
    QStringList said;
    const QList<StartView::Unit> units = unmatched(view);
    for (const StartView::Unit &unit : units)
        said << say("AutoProg", QT_TRANSLATE_NOOP("AutoProg", "Adapter on programmer (%01) is unmatched."),
                    words)
                    .arg(words == Words::Operator ? unit.name : unit.tag);
    if (!units.isEmpty())
        said << say("RunStart",
                    QT_TRANSLATE_NOOP("RunStart",
                                      "So the units last reported their adapters: mount adapters that "
                                      "match the project, then start again; the next start asks the "
                                      "units again."),
                    words);
    return said;
}

// The pass's route leaves the axes' travel: the gantry would refuse the move in the middle
// of a run. Where the configuration keeps the pass on, only teaching mends it.
QString passOutside(const StartView &view, Words words)
{
    if (!view.passOutside)
        return {};
    const StartView::PassOutside &pass = *view.passOutside;
    const QString text =
        view.passForced
            ? say("RunStart",
                  QT_TRANSLATE_NOOP("RunStart",
                                    "The on-the-fly pass would take axis %1 to %2 mm, outside its "
                                    "travel (%3 to %4 mm): teach the nozzles' positions over the "
                                    "lower camera. The pass cannot be turned off here: is_forced_cv "
                                    "in config.ini keeps it on."),
                  words)
            : say("AutoProg",
                  QT_TRANSLATE_NOOP("AutoProg",
                                    "The on-the-fly pass would take axis %1 to %2 mm, outside its "
                                    "travel (%3 to %4 mm): teach the nozzles' positions over the "
                                    "lower camera or turn the pass off."),
                  words);
    return text.arg(pass.axis).arg(pass.mm, 0, 'f', 1).arg(pass.lo, 0, 'f', 1).arg(pass.hi, 0, 'f', 1);
}

// A tube feeder of a role that does not track its capacity (its "Use" off) keeps its counts
// for good; where they leave it no part to give (the input, the aux medium) or no room (the
// output, the reject medium), the run would stand until its stall end.
QStringList frozenFeeders(const StartView &view, Words words)
{
    QStringList said;
    for (const StartView::Feeder &feeder : view.feeders) {
        const bool hasRole =
            inRole(view, view.roles.input, feeder.tag) || inRole(view, view.roles.output, feeder.tag) ||
            inRole(view, view.roles.aux, feeder.tag) || inRole(view, view.roles.ng, feeder.tag);
        if (!hasRole || !feeder.used || feeder.tracksCapacity)
            continue;
        QStringList counts;
        bool serves = false;
        for (const StartView::Tube &tube : feeder.tubes) {
            serves = serves || (feeder.output ? tube.count < tube.cap : tube.count > 0);
            counts << say("RunStart", QT_TRANSLATE_NOOP("RunStart", "%1 %2 of %3"), words)
                          .arg(words == Words::Operator ? tube.name : tube.tag)
                          .arg(tube.count)
                          .arg(tube.cap);
        }
        if (serves)
            continue;
        const QString text =
            feeder.output
                ? say("RunStart",
                      QT_TRANSLATE_NOOP("RunStart",
                                        "%1 does not track its capacity (its \"Use\" is off), so its "
                                        "counts never change, and they leave it no room (%2): set its "
                                        "counts, or turn its \"Use\" on."),
                      words)
                : say("RunStart",
                      QT_TRANSLATE_NOOP("RunStart",
                                        "%1 does not track its capacity (its \"Use\" is off), so its "
                                        "counts never change, and they leave it no part to give (%2): "
                                        "set its counts, or turn its \"Use\" on."),
                      words);
        said << text.arg(words == Words::Operator ? feeder.name : feeder.tag,
                         counts.join(QStringLiteral(", ")));
    }
    return said;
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
    if (takes.traysPresent)
        why << traysAbsent(view, words);
    if (takes.adapters)
        why << adaptersUnmatched(view, words);
    if (takes.passInTravel)
        why << passOutside(view, words);
    if (takes.frozenTubes)
        why << frozenFeeders(view, words);
    why.removeAll(QString());
    return why.join(QLatin1Char(' '));
}

Said now(Mode mode)
{
    const StartView view = StartView::now();
    Said said{refusal(mode, view, Words::Operator), refusal(mode, view, Words::Client)};
    if (!said.isEmpty() && takesOf(mode).adapters)
        for (const StartView::Unit &unit : unmatched(view))
            for (Device *device : std::as_const(deviceList))
                if (device->ioTag() == unit.tag)
                    device->forgetAdapter();
    return said;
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
