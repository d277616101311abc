// The decisions that choose whether and how a run goes, each a function of a plain view of
// the machine, held against the rules as docs/recovery.md states them ("What a run's start
// refuses", "Roles that may share a medium", "A used up or full medium at a start", "A run
// that cannot get further ends by itself"): the expectations are written here, in this
// test's own words and numbers, never taken from the code under test, and compared exactly
// over crossed dimensions. The roles rule over every role set; the start refusal over every
// mode crossed with every role set and the media states the roles decide (trays present or
// not, untracked tube feeders), and over every mode crossed with every other rule's states;
// the exchange scan over role configurations crossed with every state of each of their
// media; the stall rule over every pass. A failure prints its combination.
#include "auto/MediumExchange.h"
#include "auto/RunProgress.h"
#include "auto/RunStart.h"
#include "auto/StartView.h"
#include "media/Holder.h"
#include "media/Io.h"

#include <QCoreApplication>
#include <QTest>

namespace {

using Mode = RunStart::Mode;
using MediaRoles::Words;

// The role choices, by their numbers.
constexpr int None = Io::IONONE, TrayA = Io::IOTRAYA, TrayM = Io::IOTRAYM, TubeIn = Io::IOTUBEIN,
              TubeOut = Io::IOTUBEOUT, ReelIn = Io::IOREELIN, ReelOut = Io::IOREELOUT, TrayNG = Io::IOTRAYNG,
              TrayX = Io::IOTRAYX;
const QList<int> choices{None, TrayA, TrayM, TubeIn, TubeOut, ReelIn, ReelOut, TrayNG, TrayX};

// A medium of the machine: its tag, and a screen name of its own that tells the words apart.
struct Named {
    QString tag;
    QString name;
};
const Named trayA{"TrayA", "Tray A"}, trayM{"TrayM", "Tray M"}, tubeIn{"TubeIn", "Tube in"},
    tubeOut{"TubeOut", "Tube out"}, reelIn1{"ReelIn1", "Reel in 1"}, reelIn2{"ReelIn2", "Reel in 2"},
    reelOut{"ReelOut", "Reel out"}, trayNG{"TrayNG", "Tray NG"};

// What each choice stands for: TrayX is TrayM and TrayA, the input reels both reels.
QList<Named> mediaOf(int choice)
{
    switch (choice) {
    case TrayA:
        return {trayA};
    case TrayM:
        return {trayM};
    case TubeIn:
        return {tubeIn};
    case TubeOut:
        return {tubeOut};
    case ReelIn:
        return {reelIn1, reelIn2};
    case ReelOut:
        return {reelOut};
    case TrayNG:
        return {trayNG};
    case TrayX:
        return {trayM, trayA};
    default:
        return {};
    }
}

MediaRoles::Reach machineReach()
{
    MediaRoles::Reach reach;
    for (const int choice : choices)
        for (const Named &medium : mediaOf(choice))
            reach[choice] << MediaRoles::Medium{medium.tag, medium.name};
    return reach;
}

QString kindName(int choice)
{
    const QStringList names{"",       "TrayA",   "TrayM",  "TubeIn", "TubeOut",
                            "ReelIn", "ReelOut", "TrayNG", "TrayX"};
    return names.value(choice);
}

// ---- The roles rule, as "Roles that may share a medium" gives it ----

const QStringList roleNames{"input", "output", "auxiliary medium", "reject medium"};

QString rolesExpected(const QList<int> &roles, Words words)
{
    // 1. A medium in a role its kind cannot serve, the roles in the order input, output,
    // aux, reject: TubeOut and ReelOut give no parts, TubeIn and the input reels take none,
    // TrayX is the input and the output only.
    for (int role = 0; role < 4; ++role) {
        const int kind = roles.at(role);
        const bool gives = role == 0 || role == 2;
        if (gives && (kind == TubeOut || kind == ReelOut))
            return QStringLiteral("%1 takes parts and gives none: it cannot be the %2.")
                .arg(kindName(kind), roleNames.at(role));
        if (!gives && (kind == TubeIn || kind == ReelIn))
            return QStringLiteral("%1 gives parts and takes none: it cannot be the %2.")
                .arg(kindName(kind), roleNames.at(role));
        if (role >= 2 && kind == TrayX)
            return QStringLiteral("TrayX takes turns with TrayM and TrayA as input and output only: it "
                                  "cannot be the %1.")
                .arg(roleNames.at(role));
    }
    // 2. TrayX on one side only.
    if ((roles.at(0) == TrayX) != (roles.at(1) == TrayX))
        return QStringLiteral("Input and output must both be assigned to TrayX simultaneously.");
    // 3. One medium in two roles but the input and the output.
    const QList<std::pair<int, int>> pairs{{0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}};
    for (const auto &[first, second] : pairs)
        for (const Named &medium : mediaOf(roles.at(first)))
            for (const Named &other : mediaOf(roles.at(second)))
                if (medium.tag == other.tag)
                    return QStringLiteral("%1 cannot be both the %2 and the %3: no run works one medium in "
                                          "these two roles. Choose another medium for one of them.")
                        .arg(words == Words::Operator ? medium.name : medium.tag, roleNames.at(first),
                             roleNames.at(second));
    return {};
}

// ---- The start refusal, as "What a run's start refuses" gives it ----

const QList<std::pair<Mode, QString>> modes{
    {Mode::Production, "production"},       {Mode::Clearing, "clearing"},
    {Mode::Conversion, "conversion"},       {Mode::Reload, "reload"},
    {Mode::SelfCheck, "self-check"},        {Mode::SelfTest, "self-test"},
    {Mode::Measuring, "position measuring"}};

// The page's table, mode by mode: the checks answered before the acknowledgement.
struct Column {
    bool roles, homed, partsLeft, anyPart, unitJob, productionInHand, output, trays, adapters, pass, frozen;
};
Column columnOf(Mode mode)
{
    switch (mode) {
    case Mode::Production:
        return {true, true, true, false, false, false, false, true, true, true, true};
    case Mode::Clearing:
        return {true, true, false, false, false, false, false, true, true, false, false};
    case Mode::Conversion:
        return {true, true, true, false, false, true, true, true, false, false, true};
    case Mode::Reload:
        return {false, false, true, true, true, false, false, false, false, false, false};
    case Mode::SelfCheck:
    case Mode::SelfTest:
    case Mode::Measuring:
        return {false, true, true, false, false, false, false, false, false, false, false};
    }
    return {};
}

// What the nozzles and sockets hold: two nozzles and two units of two sockets (the screen
// counts from 1, the tags from 0).
enum class Held {
    Nothing,
    LeftBehind,
    Unrecorded,
    Unchecked,
    EveryKind,
    ProductionInHand,
    CountedInHand,
    OwnInSocket
};
const QList<std::pair<Held, QString>> helds{{Held::Nothing, "nothing held"},
                                            {Held::LeftBehind, "parts an interrupted run left"},
                                            {Held::Unrecorded, "a part without a record"},
                                            {Held::Unchecked, "a socket to check"},
                                            {Held::EveryKind, "every kind an interrupted run leaves"},
                                            {Held::ProductionInHand, "production's part on a nozzle"},
                                            {Held::CountedInHand, "a counted part on a nozzle"},
                                            {Held::OwnInSocket, "production's part in a socket"}};

// The media a start reads without moving: the trays' presence inputs, the tube feeders.
enum class Media { Nothing, TrayAOffFrozen, TrayMOffServing, UnreadTrays, FrozenOff };
const QList<std::pair<Media, QString>> mediaStates{
    {Media::Nothing, "trays present, feeders tracking"},
    {Media::TrayAOffFrozen, "TrayA absent, both feeders frozen at their limits"},
    {Media::TrayMOffServing, "TrayM absent, feeders frozen with a tube that serves"},
    {Media::UnreadTrays, "trays absent but their inputs not read, feeders frozen at their limits"},
    {Media::FrozenOff, "feeders frozen at their limits but switched off"}};

// The units' adapters as the check reads them.
enum class Adapters { AllMatched, Mixed };

struct Case {
    Mode mode = Mode::Production;
    QList<int> roles{TrayM, TrayM, TrayA, TrayNG};
    bool homed = true;
    Held held = Held::Nothing;
    bool unitJob = false;
    int pass = 0; // 0 inside the travel, 1 beyond, 2 beyond with the pass forced on
    Media media = Media::Nothing;
    bool adapterChecked = false;
    bool adapterUsedOnly = false;
    Adapters adapters = Adapters::AllMatched;

    QString describe() const
    {
        QString modeName;
        for (const auto &[m, name] : modes)
            if (m == mode)
                modeName = name;
        QString heldName, mediaName;
        for (const auto &[h, name] : helds)
            if (h == held)
                heldName = name;
        for (const auto &[m, name] : mediaStates)
            if (m == media)
                mediaName = name;
        return QStringLiteral("%1, roles %2/%3/%4/%5, %6, %7, unit job %8, pass %9, %10, adapter check %11 "
                              "used only %12 %13")
            .arg(modeName)
            .arg(roles.at(0))
            .arg(roles.at(1))
            .arg(roles.at(2))
            .arg(roles.at(3))
            .arg(homed ? "homed" : "not homed", heldName)
            .arg(unitJob)
            .arg(pass)
            .arg(mediaName)
            .arg(adapterChecked)
            .arg(adapterUsedOnly)
            .arg(adapters == Adapters::Mixed ? "mixed" : "all matched");
    }
};

StartView::Holder holder(const QString &tag, const QString &name, bool nozzle)
{
    StartView::Holder h;
    h.tag = tag;
    h.name = name;
    h.nozzle = nozzle;
    h.payloadId = Holder::Free;
    return h;
}

StartView viewOf(const Case &c)
{
    StartView view;
    view.roles = {c.roles.at(0), c.roles.at(1), c.roles.at(2), c.roles.at(3)};
    view.reach = machineReach();
    view.homed = c.homed;
    view.holders = {holder("Nozzle0", "Nozzle1", true),          holder("Nozzle1", "Nozzle2", true),
                    holder("Nozzle2", "Nozzle3", true),          holder("Nozzle3", "Nozzle4", true),
                    holder("D0::Socket0", "D1::Socket1", false), holder("D0::Socket1", "D1::Socket2", false),
                    holder("D1::Socket0", "D2::Socket1", false), holder("D1::Socket1", "D2::Socket2", false)};
    switch (c.held) {
    case Held::Nothing:
        break;
    case Held::EveryKind:
        view.holders[2].payloadId = 0;
        view.holders[3].payloadId = 0;
        view.holders[6].payloadId = Holder::Unavailable;
        [[fallthrough]];
    case Held::LeftBehind:
        view.holders[0].payloadId = 11;
        view.holders[0].uncounted = true;
        view.holders[4].payloadId = 12;
        view.leftBehind = {11, 12};
        break;
    case Held::Unrecorded:
        view.holders[0].payloadId = 0;
        break;
    case Held::Unchecked:
        view.holders[6].payloadId = Holder::Unavailable;
        break;
    case Held::ProductionInHand:
        view.holders[1].payloadId = 21;
        view.holders[1].uncounted = true;
        break;
    case Held::CountedInHand:
        view.holders[1].payloadId = 22;
        break;
    case Held::OwnInSocket:
        view.holders[5].payloadId = 23;
        break;
    }
    view.unitJobs = c.unitJob ? 1 : 0;
    view.autoTray = c.media != Media::UnreadTrays;
    view.trays = {{"TrayA", "Tray A", c.media != Media::TrayAOffFrozen && c.media != Media::UnreadTrays},
                  {"TrayM", "Tray M", c.media != Media::TrayMOffServing && c.media != Media::UnreadTrays}};
    const bool frozen = c.media != Media::Nothing;
    const bool serving = c.media == Media::TrayMOffServing;
    const bool used = c.media != Media::FrozenOff;
    view.feeders = {{"TubeIn",
                     "Tube in",
                     false,
                     used,
                     !frozen,
                     {{"TubeIn::Tube0", "Tube in::Tube1", 0, 5},
                      {"TubeIn::Tube1", "Tube in::Tube2", serving ? 2 : 0, 5}}},
                    {"TubeOut",
                     "Tube out",
                     true,
                     used,
                     !frozen,
                     {{"TubeOut::Tube0", "Tube out::Tube1", 5, 5},
                      {"TubeOut::Tube1", "Tube out::Tube2", serving ? 3 : 5, 5}}}};
    view.adapterChecked = c.adapterChecked;
    view.adapterUsedOnly = c.adapterUsedOnly;
    using A = StartView::Adapter;
    // D1 used and matched, D2 used and unmatched, D3 off and unmatched, D4 programming and
    // unmatched, D5 used with nothing reported yet.
    const bool mixed = c.adapters == Adapters::Mixed;
    view.units = {{"D0", "D1", true, false, A::Matched},
                  {"D1", "D2", true, false, mixed ? A::Unmatched : A::Matched},
                  {"D2", "D3", false, false, mixed ? A::Unmatched : A::Matched},
                  {"D3", "D4", true, true, mixed ? A::Unmatched : A::Matched},
                  {"D4", "D5", true, false, mixed ? A::Unreported : A::Matched}};
    if (c.pass > 0)
        view.passOutside = StartView::PassOutside{QLatin1Char('x'), 900.0, -10.0, 850.0};
    view.passForced = c.pass == 2;
    return view;
}

// The sentences the page gives, in its order, each with the places in the words asked.
QString refusalExpected(const Case &c, Words words)
{
    const bool op = words == Words::Operator;
    const auto place = [op](const QString &name, const QString &tag) { return op ? name : tag; };
    const Column takes = columnOf(c.mode);
    QStringList said;
    if (takes.roles)
        said << rolesExpected(c.roles, words);
    if (takes.homed && !c.homed)
        said << "The machine is not homed: nothing is started until its homing has ended (the homing "
                "window's Probe).";
    const bool left = c.held == Held::LeftBehind || c.held == Held::EveryKind;
    if (takes.partsLeft) {
        if (left)
            said
                << "Parts 11, 12 were left in sockets or on nozzles by an interrupted run: run a clearing or "
                   "reset first.";
        if (c.held == Held::Unrecorded)
            said << QStringLiteral("Parts without a record (a conversion's) are left in %1: run a clearing, "
                                   "which puts them into the reject tray, or a reset first.")
                        .arg(place("Nozzle1", "Nozzle0"));
        if (c.held == Held::EveryKind)
            said << QStringLiteral("Parts without a record (a conversion's) are left in %1: run a clearing, "
                                   "which puts them into the reject tray, or a reset first.")
                        .arg(place("Nozzle3, Nozzle4", "Nozzle2, Nozzle3"));
        if (c.held == Held::Unchecked || c.held == Held::EveryKind)
            said << QStringLiteral(
                        "%1 may hold a part that a move left there without its record: check, then "
                        "run a clearing or reset first.")
                        .arg(place("D2::Socket1", "D1::Socket0"));
    }
    if (takes.anyPart) {
        // Any part with a record that no interrupted run left.
        QString where;
        if (c.held == Held::ProductionInHand || c.held == Held::CountedInHand)
            where = place("Nozzle2", "Nozzle1");
        if (c.held == Held::OwnInSocket)
            where = place("D1::Socket2", "D0::Socket1");
        if (!where.isEmpty())
            said << QStringLiteral(
                        "Project reload refused: parts are held in the machine (%1). Clear them first.")
                        .arg(where);
    }
    if (takes.unitJob && c.unitJob)
        said << "Project reload refused: a programmer unit's job still runs.";
    if (takes.productionInHand && c.held == Held::ProductionInHand)
        said << QStringLiteral(
                    "The nozzles carry parts of production (part 21 on %1): a conversion would put "
                    "them into its output counted by no one. Run a clearing or production first.")
                    .arg(place("Nozzle2", "Nozzle1"));
    if (takes.output && c.roles.at(1) == None)
        said << "No output(s): a conversion puts its parts into the output medium, and none is set. Set one "
                "(I/O configuration, or POST /io) first.";
    if (takes.trays && c.media != Media::UnreadTrays) {
        // TrayA first, then TrayM, where either is the input or the output.
        const QList<Named> served = mediaOf(c.roles.at(0)) + mediaOf(c.roles.at(1));
        const auto serves = [&served](const Named &tray) {
            return std::any_of(served.cbegin(), served.cend(),
                               [&tray](const Named &m) { return m.tag == tray.tag; });
        };
        if (c.media == Media::TrayAOffFrozen && serves(trayA))
            said << QStringLiteral("Tray {%1} is offline.").arg(place("Tray A", "TrayA"));
        if (c.media == Media::TrayMOffServing && serves(trayM))
            said << QStringLiteral("Tray {%1} is offline.").arg(place("Tray M", "TrayM"));
    }
    if (takes.adapters && c.adapterChecked && c.adapters == Adapters::Mixed) {
        // D2 always; D3, switched off, unless only the units in use are checked; D4
        // programming and D5 with nothing reported are asked as the run begins.
        said << QStringLiteral("Adapter on programmer (%1) is unmatched.").arg(place("D2", "D1"));
        if (!c.adapterUsedOnly)
            said << QStringLiteral("Adapter on programmer (%1) is unmatched.").arg(place("D3", "D2"));
        said
            << "So the units last reported their adapters: mount adapters that match the project, then start "
               "again; the next start asks the units again.";
    }
    const QString beyond = "The on-the-fly pass would take axis x to 900.0 mm, outside its travel (-10.0 "
                           "to 850.0 mm): teach the nozzles' positions over the lower camera";
    if (takes.pass && c.pass == 1)
        said << beyond + " or turn the pass off.";
    if (takes.pass && c.pass == 2)
        said << beyond + ". The pass cannot be turned off here: is_forced_cv in config.ini keeps it on.";
    // A feeder of a role, frozen at its limits and in use, each tube named.
    const bool frozen = c.media == Media::TrayAOffFrozen || c.media == Media::UnreadTrays;
    if (takes.frozen && frozen) {
        QList<Named> inRoles;
        for (const int role : c.roles)
            inRoles << mediaOf(role);
        const auto feeder = [&](const Named &m, const QString &leaves, int count) {
            if (std::none_of(inRoles.cbegin(), inRoles.cend(),
                             [&m](const Named &r) { return r.tag == m.tag; }))
                return;
            said << QStringLiteral(
                        "%1 does not track its capacity (its \"Use\" is off), so its counts never "
                        "change, and they leave it %2 (%3 %5 of 5, %4 %5 of 5): set its counts, or "
                        "turn its \"Use\" on.")
                        .arg(place(m.name, m.tag), leaves, place(m.name + "::Tube1", m.tag + "::Tube0"),
                             place(m.name + "::Tube2", m.tag + "::Tube1"))
                        .arg(count);
        };
        feeder(tubeIn, "no part to give", 0);
        feeder(tubeOut, "no room", 5);
    }
    said.removeAll(QString());
    return said.join(QLatin1Char(' '));
}

// Compares both words of a case; false once too many differ.
bool check(const Case &c, QStringList &wrong)
{
    const StartView view = viewOf(c);
    for (const Words words : {Words::Operator, Words::Client}) {
        const QString got = RunStart::refusal(c.mode, view, words);
        const QString expected = refusalExpected(c, words);
        if (got != expected)
            wrong << QStringLiteral("%1, %2 words:\n  got      \"%3\"\n  expected \"%4\"")
                         .arg(c.describe(), words == Words::Operator ? "operator's" : "client's", got,
                              expected);
    }
    return wrong.size() <= 10;
}

// ---- The exchange scan, as "A used up or full medium at a start" gives it ----

using MediumExchange::Due;
using MediumExchange::Finding;
using MediumExchange::Run;

// A state of one medium, as the scan reads it.
struct State {
    QString name;
    MediumExchange::Medium m;
};
State state(const QString &name, int pick, int room, bool allFree, bool allFull, bool noBlank, int held = 0,
            bool tracks = true, bool used = true, bool exchanging = false, bool asked = false)
{
    MediumExchange::Medium m;
    m.partsToPick = pick;
    m.placeRoom = room;
    m.allFree = allFree;
    m.allFull = allFull;
    m.nothingToPick = noBlank;
    m.heldPockets = held;
    m.tracksCapacity = tracks;
    m.used = used;
    m.exchanging = exchanging;
    m.asked = asked;
    return {name, m};
}
// A tray's states: its counts are its pockets.
const QList<State> trayStates{
    state("half", 3, 3, false, false, false),
    state("emptied", 0, 6, true, false, true),
    state("full of finished parts", 0, 0, false, true, true),
    state("full of blanks", 6, 0, false, false, false),
    state("emptied but one held pocket", 0, 5, false, false, true, 1),
    state("full with a held pocket", 0, 0, false, true, true, 1),
    state("full, switched off", 0, 0, false, true, true, 0, true, false),
    state("emptied, being exchanged", 0, 6, true, false, true, 0, true, true, true),
    state("emptied, its exchange told", 0, 6, true, false, true, 0, true, true, false, true)};
// A tube's or a reel's: its counts, which it may not track.
const QList<State> feederStates{
    state("half", 3, 3, false, false, false),
    state("used up", 0, 6, false, false, false),
    state("full", 0, 0, false, false, false),
    state("used up but a held pocket", 0, 2, false, false, false, 1),
    state("at its limits, untracked", 0, 0, false, false, false, 0, false),
    state("at its limits, untracked, a held pocket", 0, 0, false, false, false, 1, false),
    state("at its limits, switched off", 0, 0, false, false, false, 0, true, false),
    state("at its limits, being exchanged", 0, 0, false, false, false, 0, true, true, true),
    state("used up, its exchange told", 0, 6, false, false, false, 0, true, true, false, true)};

bool isTray(const QString &tag)
{
    return tag.startsWith(QLatin1String("Tray"));
}

// The page's rows, in the page's words.
QList<Finding> scanExpected(const QList<int> &roles, const QHash<QString, MediumExchange::Medium> &media,
                            const QString &working, bool partOnItsWay, Run run)
{
    const bool conversion = run == Run::Conversion;
    QList<Finding> found;
    const auto add = [&found](const QString &tag, Due due) {
        for (const Finding &f : std::as_const(found))
            if (f.tag == tag)
                return;
        found << Finding{tag, due};
    };
    const auto passedOver = [](const MediumExchange::Medium &m) { return m.exchanging || !m.used; };
    // Gives, or takes, no part by its own answer; untracked, only with a held pocket.
    const auto givesNone = [](const MediumExchange::Medium &m) {
        return m.partsToPick <= 0 && (m.tracksCapacity || m.heldPockets > 0);
    };
    const auto takesNone = [](const MediumExchange::Medium &m) {
        return m.placeRoom <= 0 && (m.tracksCapacity || m.heldPockets > 0);
    };
    // The media of a giving role together: each once none gives; one that gives none told
    // while another gives, unless told already.
    const auto together = [&](int choice) {
        QList<Named> serving;
        for (const Named &n : mediaOf(choice))
            if (!passedOver(media.value(n.tag)))
                serving << n;
        bool noneGives = true;
        for (const Named &n : std::as_const(serving))
            noneGives = noneGives && givesNone(media.value(n.tag));
        for (const Named &n : std::as_const(serving)) {
            const MediumExchange::Medium &m = media.value(n.tag);
            if (givesNone(m) && noneGives)
                add(n.tag, Due::Exchange);
            else if (givesNone(m) && !m.asked)
                add(n.tag, Due::Tell);
        }
    };
    const int input = roles.at(0), output = roles.at(1), aux = roles.at(2), reject = roles.at(3);
    if (input == TrayX) {
        // The working tray (a conversion works both) once all free, while no part can come
        // back to it; either tray once every pocket is full.
        for (const Named &n : mediaOf(TrayX)) {
            const MediumExchange::Medium &m = media.value(n.tag);
            if ((conversion || n.tag == working) && !passedOver(m) && m.allFree && !partOnItsWay)
                add(n.tag, Due::Exchange);
        }
        for (const Named &n : mediaOf(TrayX))
            if (!passedOver(media.value(n.tag)) && media.value(n.tag).allFull)
                add(n.tag, Due::Exchange);
    } else if (input != output) {
        together(input);
        for (const Named &n : mediaOf(output))
            if (!passedOver(media.value(n.tag)) && takesNone(media.value(n.tag)))
                add(n.tag, Due::Exchange);
    } else if (aux != None && !conversion) {
        const Named &shared = mediaOf(input).first();
        const MediumExchange::Medium &m = media.value(shared.tag);
        if (!passedOver(m) && ((m.allFree && !partOnItsWay) || m.allFull))
            add(shared.tag, Due::Exchange);
    } else {
        const Named &shared = mediaOf(input).first();
        const MediumExchange::Medium &m = media.value(shared.tag);
        if (!passedOver(m) && m.nothingToPick && !partOnItsWay)
            add(shared.tag, Due::Exchange);
    }
    if (conversion)
        return found;
    together(aux);
    for (const Named &n : mediaOf(reject))
        if (!passedOver(media.value(n.tag)) && takesNone(media.value(n.tag)))
            add(n.tag, Due::Exchange);
    return found;
}

// Every combination of indices below the sizes, the first varying fastest, until visit
// answers false; whether every one was visited.
template <typename Visit> bool crossed(const QList<int> &sizes, Visit visit)
{
    QList<int> at(sizes.size(), 0);
    for (;;) {
        if (!visit(std::as_const(at)))
            return false;
        qsizetype i = 0;
        for (; i < at.size(); ++i) {
            if (++at[i] < sizes.at(i))
                break;
            at[i] = 0;
        }
        if (i == at.size())
            return true;
    }
}

QString findings(const QList<Finding> &found)
{
    QStringList said;
    for (const Finding &f : found)
        said << f.tag + (f.due == Due::Tell ? QStringLiteral(" (told)") : QString());
    return said.join(QStringLiteral(", "));
}

} // namespace

class TstStartDecisions : public QObject {
    Q_OBJECT

private slots:
    void rolesRule();
    void startRefusalOverRolesAndMedia();
    void startRefusalOverEveryRule();
    void exchangeScanOverEveryView();
    void stallRuleOverEveryPass();
};

// Every role set (none and each kind in each of input, output, aux and reject), in both
// words: the one reason the page gives, or none.
void TstStartDecisions::rolesRule()
{
    const MediaRoles::Reach reach = machineReach();
    QStringList wrong;
    int refused = 0;
    for (const int input : choices)
        for (const int output : choices)
            for (const int aux : choices)
                for (const int ng : choices) {
                    const QList<int> roles{input, output, aux, ng};
                    for (const Words words : {Words::Operator, Words::Client}) {
                        const QString got = MediaRoles::refusal({input, output, aux, ng}, words, reach);
                        const QString expected = rolesExpected(roles, words);
                        refused += !expected.isEmpty() && words == Words::Client;
                        if (got != expected)
                            wrong << QStringLiteral("roles %1/%2/%3/%4: \"%5\", expected \"%6\"")
                                         .arg(input)
                                         .arg(output)
                                         .arg(aux)
                                         .arg(ng)
                                         .arg(got, expected);
                    }
                    if (wrong.size() > 10)
                        QFAIL(qPrintable(wrong.join(u'\n')));
                }
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(u'\n')));
    // Most sets are refused; the workable ones are the few the page lists.
    QVERIFY2(refused > 0 && refused < 6561, qPrintable(QString::number(refused)));
}

// Every mode over every role set, crossed with the states of the media the roles decide
// about (which trays the presence inputs are read for, which feeders are in a role): the
// roles rule, the conversion's output, the trays' presence and the untracked feeders,
// joined in the page's order. Nothing else breaks a rule here.
void TstStartDecisions::startRefusalOverRolesAndMedia()
{
    QStringList wrong;
    qint64 tried = 0;
    const int n = int(choices.size());
    const bool all = crossed({int(modes.size()), int(mediaStates.size()), n, n, n, n}, [&](const QList<int>
                                                                                               &at) {
        Case c;
        c.mode = modes.at(at.at(0)).first;
        c.media = mediaStates.at(at.at(1)).first;
        c.roles = {choices.at(at.at(2)), choices.at(at.at(3)), choices.at(at.at(4)), choices.at(at.at(5))};
        ++tried;
        return check(c, wrong);
    });
    QVERIFY2(all && wrong.isEmpty(), qPrintable(wrong.join(u'\n')));
    QCOMPARE(tried, qint64(7 * 5 * 6561));
}

// Every mode crossed with every state of every other rule: the machine homed or not, each
// kind of part held, a unit's job, the on-the-fly pass, the trays and feeders, the adapter
// check's options and the units' reported adapters, on workable roles, TrayX on one side
// and no output. Every rule that applies is named, in the page's order, and no other.
void TstStartDecisions::startRefusalOverEveryRule()
{
    const QList<QList<int>> roleSets{{TrayM, TrayM, TrayA, TrayNG},
                                     {TrayX, TrayM, None, TrayNG},
                                     {TrayM, None, None, TrayNG},
                                     {TubeIn, TubeOut, None, TrayNG}};
    const QList<Media> media{Media::Nothing, Media::TrayMOffServing, Media::TrayAOffFrozen};
    QStringList wrong;
    qint64 tried = 0;
    const bool all = crossed(
        {int(modes.size()), int(roleSets.size()), 2, int(helds.size()), 2, 3, int(media.size()), 2, 2, 2},
        [&](const QList<int> &at) {
            Case c;
            c.mode = modes.at(at.at(0)).first;
            c.roles = roleSets.at(at.at(1));
            c.homed = at.at(2) == 0;
            c.held = helds.at(at.at(3)).first;
            c.unitJob = at.at(4) == 1;
            c.pass = at.at(5);
            c.media = media.at(at.at(6));
            c.adapterChecked = at.at(7) == 1;
            c.adapterUsedOnly = at.at(8) == 1;
            c.adapters = at.at(9) == 1 ? Adapters::Mixed : Adapters::AllMatched;
            ++tried;
            return check(c, wrong);
        });
    QVERIFY2(all && wrong.isEmpty(), qPrintable(wrong.join(u'\n')));
    QCOMPARE(tried, qint64(7 * 4 * 2 * 8 * 2 * 3 * 3 * 2 * 2 * 2));
}

// Role configurations of every kind the page's rows name (TrayX; an input and an output of
// their own, the input reels together; one medium both, with an aux medium and without),
// with and without a reject medium, each medium of them in every state of its kind (every
// combination), a part on its way or not, production's and the conversion's: the media the
// scan finds, in order, each told or to be exchanged, exactly as the page's rows give them.
// Left out: role sets no run can work (refused before any scan), and a tube or reel in an
// untracked or held state combined with a tray's cell states (a tube has no such pockets).
void TstStartDecisions::exchangeScanOverEveryView()
{
    const QList<QList<int>> configurations{
        {TrayX, TrayX, None, TrayNG},     {TrayX, TrayX, None, None},         {TrayA, TrayM, None, TrayNG},
        {ReelIn, TubeOut, TrayA, TrayNG}, {TubeIn, ReelOut, ReelIn, TubeOut}, {TrayM, TrayM, None, TrayNG},
        {TrayM, TrayM, TrayA, TrayNG},    {TrayM, TrayM, ReelIn, ReelOut},    {TrayA, TrayA, TrayM, None}};
    QStringList wrong;
    qint64 tried = 0;
    int found = 0;
    for (const QList<int> &roles : configurations) {
        // The distinct media of the roles, each in the states of its kind.
        QList<Named> media;
        for (const int role : roles)
            for (const Named &n : mediaOf(role))
                if (std::none_of(media.cbegin(), media.cend(),
                                 [&n](const Named &m) { return m.tag == n.tag; }))
                    media << n;
        const auto statesOf = [](const Named &n) -> const QList<State> & {
            return isTray(n.tag) ? trayStates : feederStates;
        };
        // Production works one tray of the pair at a time: which one is a dimension too.
        const QStringList workings = roles.at(0) == TrayX ? QStringList{"TrayM", "TrayA"} : QStringList{""};
        QList<int> sizes{int(workings.size()), 2, 2};
        for (const Named &n : std::as_const(media))
            sizes << int(statesOf(n).size());
        const bool all = crossed(sizes, [&](const QList<int> &at) {
            const QString working = workings.at(at.at(0));
            const bool onItsWay = at.at(1) == 1;
            const Run run = at.at(2) == 0 ? Run::Production : Run::Conversion;
            QHash<QString, MediumExchange::Medium> states;
            QStringList described;
            for (qsizetype i = 0; i < media.size(); ++i) {
                const State &s = statesOf(media.at(i)).at(at.at(3 + i));
                MediumExchange::Medium m = s.m;
                m.tag = media.at(i).tag;
                states.insert(m.tag, m);
                described << media.at(i).tag + ' ' + s.name;
            }
            MediumExchange::View view;
            view.input = roles.at(0);
            view.output = roles.at(1);
            view.aux = roles.at(2);
            view.reject = roles.at(3);
            view.partOnItsWay = onItsWay;
            const auto list = [&](int choice, bool inputs) {
                QList<MediumExchange::Medium> list;
                for (const Named &n : mediaOf(choice)) {
                    MediumExchange::Medium m = states.value(n.tag);
                    m.current = !(inputs && choice == TrayX && run == Run::Production) || n.tag == working;
                    list << m;
                }
                return list;
            };
            view.inputs = list(view.input, true);
            view.outputs = list(view.output, false);
            view.auxes = list(view.aux, false);
            view.rejects = list(view.reject, false);
            const QList<Finding> got = MediumExchange::scan(view, run);
            const QList<Finding> expected = scanExpected(roles, states, working, onItsWay, run);
            ++tried;
            found += !expected.isEmpty();
            if (got != expected)
                wrong << QStringLiteral(
                             "roles %1/%2/%3/%4, %5, working %6, part on its way %7, %8: found [%9], "
                             "expected [%10]")
                             .arg(roles.at(0))
                             .arg(roles.at(1))
                             .arg(roles.at(2))
                             .arg(roles.at(3))
                             .arg(described.join(QStringLiteral(", ")), working)
                             .arg(onItsWay)
                             .arg(run == Run::Production ? "production" : "conversion", findings(got),
                                  findings(expected));
            return wrong.size() <= 10;
        });
        if (!all)
            break;
    }
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(u'\n')));
    // Many combinations find a medium, many none.
    QVERIFY2(found > 0 && found < tried, qPrintable(QStringLiteral("%1 of %2").arg(found).arg(tried)));
    qInfo() << tried << "views," << found << "finding a medium";
}

// The stall rule over every pass a run can have: a pass that moved a part goes on at once;
// one in which anything of the run's own worked (a unit's change or job, a tape stepped, a
// tray carried away) restarts the clock and never ends the run while the limit is above 0;
// one with nothing rests, and ends the run once the clock has reached the limit.
void TstStartDecisions::stallRuleOverEveryPass()
{
    using Verdict = RunProgress::Verdict;
    QStringList wrong;
    for (int bits = 0; bits < 32; ++bits)
        for (const qint64 limit : {qint64(0), qint64(3000), RunProgress::defaultStallLimitMs})
            for (const qint64 still : {qint64(0), limit - 1, limit, limit + 1, qint64(600000)}) {
                if (still < 0)
                    continue;
                RunProgress::PassFacts facts;
                facts.moved = bits & 1;
                facts.woke = bits & 2;
                facts.stepped = bits & 4;
                facts.unitJobs = bits & 8;
                facts.trayExchanging = bits & 16;
                facts.stillMs = still;
                facts.limitMs = limit;
                const bool worked = bits & 30;
                Verdict expected = Verdict::Rest;
                if (facts.moved)
                    expected = Verdict::Moved;
                else if (worked)
                    expected = limit <= 0 ? Verdict::Stalled : Verdict::Working;
                else if (still >= limit)
                    expected = Verdict::Stalled;
                const Verdict verdict = RunProgress::judge(facts);
                if (verdict != expected)
                    wrong << QStringLiteral("moved %1 woke %2 stepped %3 unit jobs %4 tray exchanging %5, "
                                            "still %6 ms of %7: %8, expected %9")
                                 .arg(facts.moved)
                                 .arg(facts.woke)
                                 .arg(facts.stepped)
                                 .arg(facts.unitJobs)
                                 .arg(facts.trayExchanging)
                                 .arg(still)
                                 .arg(limit)
                                 .arg(int(verdict))
                                 .arg(int(expected));
            }
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(u'\n')));
}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    TstStartDecisions test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_start_decisions.moc"
