#pragma once

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class Cell;
class Io;

// The one exchange rule of every run that moves parts (production, clearing, conversion).
// Which media can do no more for the run is each mode's own scan (its roles decide it);
// what is done with such a medium is decided here, whichever mode found it:
// - a medium with a held pocket is neither exchanged nor reset: the run stops naming the
//   pocket, which only its release or the medium's reset frees;
// - an exchange the operator is asked for (a tray by hand, a full reject tray, a tube or
//   reel) is kept with the records before the run goes on;
// - a run's start takes a medium it finds used up or full as exchanged only when its
//   exchange was asked for since it filled (by any run), or when it holds no part at all,
//   whichever mode starts.
namespace MediumExchange {

// What the rule reads of one medium: its own answers, as a pass begins. The tag is the
// medium's identity; nothing else of the machine is read by the rule.
struct Medium {
    QString tag;
    // Of trays M and A sharing the input and the output, the working one (a conversion
    // has no working tray: each counts).
    bool current = true;
    // The operator's use flag: a medium switched off is neither used up nor full for the
    // run, and is never exchanged by it.
    bool used = true;
    // Being exchanged: a tray carried away by its exchanger, a tube or reel whose exchange
    // the operator was told to make.
    bool exchanging = false;
    // Its exchange asked while the run goes on (one of two input reels used up while the
    // other still gives): told once, made with the others' once none gives any more.
    bool asked = false;
    // Whether its counts follow its picks and places ("Use" of a tube or reel); a tray
    // always tracks.
    bool tracksCapacity = true;
    int partsToPick = 0;
    int placeRoom = 0;
    bool allFree = false;
    bool allFull = false;
    bool nothingToPick = false;
    int heldPockets = 0;
};

// What the rule reads of the machine: the role types as the options give them, each
// role's media in working order, and whether a part may still come back to the input
// it was taken from (one in a socket, or on a nozzle).
struct View {
    int input = 0;
    int output = 0;
    int aux = 0;
    int reject = 0;
    QList<Medium> inputs;
    QList<Medium> outputs;
    QList<Medium> auxes;
    QList<Medium> rejects;
    bool partOnItsWay = false;
};

enum class Run { Production, Conversion };

// What a pass does about a medium: exchange it (a tray's exchanger, or the operator
// told, the run ending), or tell the operator its exchange is due while the run goes on
// with the media that serve beside it.
enum class Due { Exchange, Tell };
struct Finding {
    QString tag;
    Due due = Due::Exchange;
    friend bool operator==(const Finding &, const Finding &) = default;
};

// The one scan of production and conversion: which media can do no more for the run.
// - trays M and A taking turns (TrayX): the working tray once it is empty (and no part
//   can still come back to it), either tray once it is full;
// - an input and an output of their own: the inputs together (two reels are used in turn:
//   one used up is told while another still gives, and both are exchanged once none
//   does), each output once full;
// - one medium both input and output: with no aux (or in a conversion, which never picks
//   from the aux), once no blank is left to pick; with an aux, once empty or full;
// - the aux media together, and each reject medium once full: production's (and the
//   clearing's) alone, as a conversion neither picks from the one nor places into the
//   other.
// A medium being exchanged or switched off is passed over; so is one whose use is off
// for the capacity (it is endless) unless held pockets leave it nothing.
QList<Finding> scan(const View &view, Run run);

// The view of the machine as it is now, for run.
View machineView(Run run);
// The media scan finds to be exchanged on the machine as it is now, in its order.
QList<Io *> toExchange(Run run);

// The states of a medium's cells the scans ask about. A held pocket is unavailable: it
// takes no part and gives none, so a medium whose other cells are full or used up can do no
// more, and is then stopped at, never exchanged.
bool allFree(Io *io);
bool allFull(Io *io);
bool nothingToPick(Io *io);
// A medium that gives no more parts, or takes no more, by its own answer (Io::partsToPick,
// Io::placeRoom), whatever its kind and role: held pockets give and take nothing. One that
// does not track its capacity is an endless supply or room, used up or full only when
// its held pockets leave it nothing.
bool usedUp(const Medium &medium);
bool full(const Medium &medium);

// A pass of a run: what scan finds, acted on. Each medium told is noted with its ask kept
// and told to the operator once, the run going on; each found is handed to exchange. The
// operator's exchanges among them (tubes and reels, EX_IO_END) are asked all together and
// end the run with one error naming each. A medium this run exchanged already with no
// part moved since ends the run instead: exchanged again, it would do no more than the
// first time, and the run would go round exchanging it for ever.
void pass(Run run, const std::function<void(Io *)> &exchange);
// Whether this run exchanged the medium (or took it as exchanged at its start) with no part
// moved since; the run's end does not exchange it again.
bool exchangedWithNoMove(const Io *io);
// The exchange is noted for the rule above.
void noteExchanged(const Io *io);
// A run begins: no exchange of an earlier one counts (takeAtStart calls it).
void forgetExchanges();

// The run stops at a medium that can take or give no more while pockets of it are held.
[[noreturn]] void throwHeld(const Io *io, const QList<Cell *> &held);
// The pockets as the screen names them, in one list.
QString pocketNames(const QList<Cell *> &pockets);
// How the operator frees held pockets, one by one: the button, or the route's body for the
// first of them.
QString releaseHint(const QList<Cell *> &held);
// What the operator does about held pockets, as a run's stop says it: a pocket a part's
// place was cut short into may hold that part, which is counted there ("Part in") or, the
// pocket found empty, put away by the next clearing once the pocket is released; any other
// pocket is emptied and released (or, with orReset, its medium reset).
QString heldAdvice(const QList<Cell *> &held, const Io *orReset = nullptr);

// In a pass: stops at a held pocket; else the gantry parks at the origin, clear of the
// exchanger and of the operator's hands, and the medium's exchange is asked (a tray's
// exchanger starts, or the operator is told and the ask kept).
void exchange(Io *io);
// The medium's exchange, its ask kept when the operator is told to make it.
void exchangeOrAsk(Io *io);
// An exchange the operator was told of, kept before the run goes on. One that could not be
// kept is asked for again by the next start, never taken as made.
void keepAsk(const Io *io);

// At a run's start (production, clearing and conversion alike), with what scan reports:
// stops at a held pocket of any medium it would reset (those found, those whose exchange
// the operator was told to make) before anything is reset; resets each medium found whose
// exchange was asked for since it filled, or that holds no part at all, recorded or not,
// and counts none (an input used up and emptied, an empty aux tray, a reel output never
// loaded: it loses nothing by a reset), and each input or aux whose exchange was asked and
// that is used up, whatever the media beside it still give; leaves the others to the run's
// first pass, and forgets every ask.
void takeAtStart(const QList<Io *> &found);

// An ask answered outside a run: the medium's flag and its kept ask are dropped, so the
// next start resets nothing of it. What the operator or a controller says of a medium
// after its exchange was asked (counts posted, a pocket held, a reset) stands.
void answerAsk(Io *io);
// What a post is judged by besides its body: each medium's held pockets before it.
struct Marks {
    QHash<QString, QStringList> held;
};
Marks marks();
// After a post of the snapshot's sections (body): each medium whose counts the body sets
// ("reels", "tubes"), or one of whose pockets it held, has its ask answered. The counts
// posted stand even when they are the ones the medium had: the poster says they are.
void answerPosted(const QJsonObject &body, const Marks &before);

} // namespace MediumExchange
