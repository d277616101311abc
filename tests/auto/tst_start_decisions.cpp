// The decisions a run's start takes (the one start refusal and the roles rule under it),
// as functions of a plain view of the machine, tried over every combination: every role
// set (none and each medium type in each of input, output, aux and reject), every run mode,
// the machine homed or not, each kind of part a run or a stop leaves, a unit's job running,
// an on-the-fly pass beyond the travel, and the media full, used up or held. What holds in
// every one: a start is refused naming every rule its mode takes that the machine breaks,
// or it may go; the operator reads the places as the screen names them, a client by their
// tags; how full a medium is refuses no start (a run's start deals with it). A failure
// prints its combination. And the stall rule a run's passes are judged by, over every pass.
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

const QList<int> types{Io::IONONE,   Io::IOTRAYA,   Io::IOTRAYM,  Io::IOTUBEIN, Io::IOTUBEOUT,
                       Io::IOREELIN, Io::IOREELOUT, Io::IOTRAYNG, Io::IOTRAYX};

const QList<std::pair<Mode, QString>> modes{
    {Mode::Production, "production"},       {Mode::Clearing, "clearing"},
    {Mode::Conversion, "conversion"},       {Mode::Reload, "reload"},
    {Mode::SelfCheck, "self-check"},        {Mode::SelfTest, "self-test"},
    {Mode::Measuring, "position measuring"}};

// The media of the machine, each by its tag and its screen name.
MediaRoles::Reach machineReach()
{
    const MediaRoles::Medium trayA{"TrayA", "Tray A"}, trayM{"TrayM", "Tray M"};
    return {{Io::IOTRAYA, {trayA}},
            {Io::IOTRAYM, {trayM}},
            {Io::IOTUBEIN, {{"TubeIn", "Tube in"}}},
            {Io::IOTUBEOUT, {{"TubeOut", "Tube out"}}},
            {Io::IOREELIN, {{"ReelIn1", "Reel in 1"}, {"ReelIn2", "Reel in 2"}}},
            {Io::IOREELOUT, {{"ReelOut", "Reel out"}}},
            {Io::IOTRAYNG, {{"TrayNG", "Tray NG"}}},
            {Io::IOTRAYX, {trayM, trayA}}};
}

// What each kind of medium can do, as the pages say it.
bool gives(int type)
{
    return type == Io::IOTUBEIN || type == Io::IOREELIN;
}

bool takes(int type)
{
    return type == Io::IOTUBEOUT || type == Io::IOREELOUT;
}

// Whether no run can work these roles: a medium in a role it cannot serve, TrayX on one
// side of the pair, or two roles but input and output on one medium.
bool rolesUnworkable(const QList<int> &roles, const MediaRoles::Reach &reach)
{
    const int input = roles.at(0), output = roles.at(1), aux = roles.at(2), ng = roles.at(3);
    if (takes(input) || takes(aux) || gives(output) || gives(ng) || aux == Io::IOTRAYX || ng == Io::IOTRAYX)
        return true;
    if ((input == Io::IOTRAYX) != (output == Io::IOTRAYX))
        return true;
    for (int first = 0; first < 4; ++first)
        for (int second = first + 1; second < 4; ++second) {
            if (first == 0 && second == 1)
                continue;
            for (const MediaRoles::Medium &medium : reach.value(roles.at(first)))
                for (const MediaRoles::Medium &other : reach.value(roles.at(second)))
                    if (medium.tag == other.tag)
                        return true;
        }
    return false;
}

// What the holders hold; each state names the places it fills.
enum class Held { Nothing, LeftBehind, Unrecorded, Unchecked, ProductionInHand, CountedInHand, OwnInSocket };
const QList<std::pair<Held, QString>> helds{{Held::Nothing, "nothing held"},
                                            {Held::LeftBehind, "parts an interrupted run left"},
                                            {Held::Unrecorded, "a part without a record"},
                                            {Held::Unchecked, "a socket to check"},
                                            {Held::ProductionInHand, "production's part on a nozzle"},
                                            {Held::CountedInHand, "a counted part on a nozzle"},
                                            {Held::OwnInSocket, "production's part in a socket"}};

// Two nozzles and two units of two sockets; the screen counts from 1, tags from 0.
QList<StartView::Holder> holdersFor(Held held)
{
    QList<StartView::Holder> holders{{"Nozzle0", "Nozzle1", true, Holder::Free, false},
                                     {"Nozzle1", "Nozzle2", true, Holder::Free, false},
                                     {"D0::Socket0", "D1::Socket1", false, Holder::Free, false},
                                     {"D0::Socket1", "D1::Socket2", false, Holder::Free, false},
                                     {"D1::Socket0", "D2::Socket1", false, Holder::Free, false},
                                     {"D1::Socket1", "D2::Socket2", false, Holder::Free, false}};
    switch (held) {
    case Held::Nothing:
        break;
    case Held::LeftBehind:
        holders[0].payloadId = 11;
        holders[0].production = true;
        holders[2].payloadId = 12;
        break;
    case Held::Unrecorded:
        holders[0].payloadId = 0;
        break;
    case Held::Unchecked:
        holders[4].payloadId = Holder::Unavailable;
        break;
    case Held::ProductionInHand:
        holders[1].payloadId = 21;
        holders[1].production = true;
        break;
    case Held::CountedInHand:
        holders[1].payloadId = 22;
        break;
    case Held::OwnInSocket:
        holders[3].payloadId = 23;
        break;
    }
    return holders;
}

// How full the media are: what a run's start deals with, never a refusal.
enum class Fill { Fresh, Full, UsedUp, Held };
QList<StartView::Medium> mediaFor(const QList<int> &roles, const MediaRoles::Reach &reach, Fill fill)
{
    QList<StartView::Medium> media;
    for (const int role : roles)
        for (const MediaRoles::Medium &medium : reach.value(role)) {
            StartView::Medium answers{medium.tag, medium.name, 10, 10, {}};
            if (fill == Fill::Full || fill == Fill::Held)
                answers.placeRoom = 0;
            if (fill == Fill::UsedUp || fill == Fill::Held)
                answers.partsToPick = 0;
            if (fill == Fill::Held)
                answers.held << medium.tag + "::0:0";
            media << answers;
        }
    return media;
}

const QString notHomed = "The machine is not homed";
const QString left = "Parts 11, 12 were left in sockets or on nozzles by an interrupted run";
const QString unrecorded = "Parts without a record (a conversion's) are left in %1";
const QString unchecked = "%1 may hold a part that a move left there without its record";
const QString heldInMachine = "Project reload refused: parts are held in the machine (%1)";
const QString unitJob = "Project reload refused: a programmer unit's job still runs.";
const QString inHand = "The nozzles carry parts of production (part 21 on %1)";
const QString noOutput = "No output(s): a conversion puts its parts into the output medium";
const QString pass = "The on-the-fly pass would take axis x to 900.0 mm, outside its travel.";
const QString frozen = "TubeIn does not track its capacity (its \"Use\" is off), so its counts never change, "
                       "and they leave it no part to give (TubeIn::Tube1 0 of 5): set its counts, or turn "
                       "its \"Use\" on.";

} // namespace

class TstStartDecisions : public QObject {
    Q_OBJECT

private slots:
    void rolesRule();
    void everyModeOverEveryCombination();
    void stallRuleOverEveryPass();
};

// The roles rule over every role set: refused exactly where no run can work the roles, in
// the same words at every setter and start; TrayX on one side in production's own words.
void TstStartDecisions::rolesRule()
{
    const MediaRoles::Reach reach = machineReach();
    QStringList wrong;
    int refused = 0;
    for (const int input : types)
        for (const int output : types)
            for (const int aux : types)
                for (const int ng : types) {
                    const QList<int> roles{input, output, aux, ng};
                    const MediaRoles::Roles set{input, output, aux, ng};
                    const QString byOperator = MediaRoles::refusal(set, Words::Operator, reach);
                    const QString byClient = MediaRoles::refusal(set, Words::Client, reach);
                    const bool expected = rolesUnworkable(roles, reach);
                    refused += expected;
                    const QString combination =
                        QStringLiteral("roles %1/%2/%3/%4").arg(input).arg(output).arg(aux).arg(ng);
                    if (byOperator.isEmpty() == expected || byClient.isEmpty() == expected)
                        wrong << QStringLiteral("%1: \"%2\" / \"%3\", expected %4")
                                     .arg(combination, byOperator, byClient, expected ? "a refusal" : "none");
                    const bool misfit = takes(input) || takes(aux) || gives(output) || gives(ng) ||
                                        aux == Io::IOTRAYX || ng == Io::IOTRAYX;
                    if (!misfit && (input == Io::IOTRAYX) != (output == Io::IOTRAYX) &&
                        byClient != "Input and output must both be assigned to TrayX simultaneously.")
                        wrong << QStringLiteral("%1: TrayX on one side refused with \"%2\"")
                                     .arg(combination, byClient);
                    // The operator reads a medium two roles share as the screen names it, a
                    // client by its tag (a role a kind cannot serve names the kind).
                    if (byClient.contains(QStringLiteral(" cannot be both ")))
                        for (const auto &[type, media] : reach.asKeyValueRange())
                            for (const MediaRoles::Medium &medium : media)
                                if (byOperator.contains(medium.tag + ' ') || byClient.contains(medium.name))
                                    wrong << QStringLiteral(
                                                 "%1: a medium named in the wrong words: \"%2\" / \"%3\"")
                                                 .arg(combination, byOperator, byClient);
                    if (wrong.size() > 20)
                        QFAIL(qPrintable(wrong.join(u'\n')));
                }
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(u'\n')));
    // Most sets are refused; the workable ones are the few the pages list.
    QVERIFY2(refused > 0 && refused < types.size() * types.size() * types.size() * types.size(),
             qPrintable(QString::number(refused)));
}

// Every mode over every role set, homed or not, each kind of part held, a unit's job
// running or not, the on-the-fly pass inside or beyond the travel, and every fill of the
// media: the refusal names exactly the rules the mode takes that the machine breaks.
void TstStartDecisions::everyModeOverEveryCombination()
{
    const MediaRoles::Reach reach = machineReach();
    QStringList wrong;
    qint64 tried = 0;
    int index = 0;
    for (const int input : types)
        for (const int output : types)
            for (const int aux : types)
                for (const int ng : types) {
                    const QList<int> roles{input, output, aux, ng};
                    const std::pair rolesWhy{
                        MediaRoles::refusal({input, output, aux, ng}, Words::Operator, reach),
                        MediaRoles::refusal({input, output, aux, ng}, Words::Client, reach)};
                    for (const bool homed : {true, false})
                        for (const auto &[held, heldName] : helds) {
                            // The rarer conditions take turns over the combinations.
                            ++index;
                            StartView view;
                            view.roles = {input, output, aux, ng};
                            view.reach = reach;
                            view.homed = homed;
                            view.holders = holdersFor(held);
                            if (held == Held::LeftBehind)
                                view.leftBehind = {11, 12};
                            view.unitJobs = index % 5 == 0 ? 1 : 0;
                            view.passOutsideTravel = index % 3 == 0 ? pass : QString();
                            view.frozenTubes = index % 7 == 0 ? frozen : QString();
                            const Fill fill = Fill(index % 4);
                            view.media = mediaFor(roles, reach, fill);
                            StartView fresh = view;
                            fresh.media = mediaFor(roles, reach, Fill::Fresh);
                            for (const auto &[mode, modeName] : modes) {
                                ++tried;
                                const QString combination =
                                    QStringLiteral("%1, roles %2/%3/%4/%5, %6, %7, unit job %8, pass %9, "
                                                   "fill %10, frozen tube %11")
                                        .arg(modeName)
                                        .arg(input)
                                        .arg(output)
                                        .arg(aux)
                                        .arg(ng)
                                        .arg(homed ? "homed" : "not homed", heldName)
                                        .arg(view.unitJobs)
                                        .arg(view.passOutsideTravel.isEmpty() ? "inside" : "beyond")
                                        .arg(int(fill))
                                        .arg(view.frozenTubes.isEmpty() ? "no" : "yes");
                                // The sentences the mode's rules must say, the places in the
                                // operator's words and in a client's.
                                QList<std::pair<QString, QString>> expected;
                                const auto both = [&](const QString &text, const QString &name = {},
                                                      const QString &tag = {}) {
                                    expected << std::pair{name.isEmpty() ? text : text.arg(name),
                                                          tag.isEmpty() ? text : text.arg(tag)};
                                };
                                const bool movesParts = mode == Mode::Production || mode == Mode::Clearing ||
                                                        mode == Mode::Conversion;
                                if (movesParts && !rolesWhy.first.isEmpty())
                                    expected << rolesWhy;
                                if (mode != Mode::Reload && !homed)
                                    both(notHomed);
                                if (mode != Mode::Clearing) {
                                    if (held == Held::LeftBehind)
                                        both(left);
                                    if (held == Held::Unrecorded)
                                        both(unrecorded, "Nozzle1", "Nozzle0");
                                    if (held == Held::Unchecked)
                                        both(unchecked, "D2::Socket1", "D1::Socket0");
                                }
                                if (mode == Mode::Reload) {
                                    if (held == Held::ProductionInHand || held == Held::CountedInHand)
                                        both(heldInMachine, "Nozzle2", "Nozzle1");
                                    if (held == Held::OwnInSocket)
                                        both(heldInMachine, "D1::Socket2", "D0::Socket1");
                                    if (view.unitJobs > 0)
                                        both(unitJob);
                                }
                                if (mode == Mode::Conversion) {
                                    if (held == Held::ProductionInHand)
                                        both(inHand, "Nozzle2", "Nozzle1");
                                    if (output == Io::IONONE)
                                        both(noOutput);
                                }
                                if (mode == Mode::Production && !view.passOutsideTravel.isEmpty())
                                    both(pass);
                                if ((mode == Mode::Production || mode == Mode::Conversion) &&
                                    !view.frozenTubes.isEmpty())
                                    both(frozen);

                                const QString byOperator = RunStart::refusal(mode, view, Words::Operator);
                                const QString byClient = RunStart::refusal(mode, view, Words::Client);
                                if (byOperator.isEmpty() != expected.isEmpty() ||
                                    byClient.isEmpty() != expected.isEmpty())
                                    wrong << QStringLiteral("%1: \"%2\", expected %3")
                                                 .arg(combination, byOperator,
                                                      expected.isEmpty() ? "that it may go" : "a refusal");
                                for (const auto &[operatorWords, clientWords] : std::as_const(expected))
                                    if (!byOperator.contains(operatorWords) ||
                                        !byClient.contains(clientWords))
                                        wrong
                                            << QStringLiteral("%1: \"%2\" / \"%3\" says not \"%4\" / \"%5\"")
                                                   .arg(combination, byOperator, byClient, operatorWords,
                                                        clientWords);
                                if (RunStart::refusal(mode, fresh, Words::Operator) != byOperator)
                                    wrong << QStringLiteral("%1: how full the media are changed the refusal")
                                                 .arg(combination);
                                if (wrong.size() > 20)
                                    QFAIL(qPrintable(wrong.join(u'\n')));
                            }
                        }
                }
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(u'\n')));
    qInfo() << tried << "combinations";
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
