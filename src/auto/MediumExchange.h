#pragma once

#include <QList>
#include <QString>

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
//   exchange was asked for since it filled (by any run), or, at production's start, when
//   it holds no part at all.
namespace MediumExchange {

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
bool usedUp(Io *io);
bool full(Io *io);
// Of media that serve one role together (the two input reels), those used up, once none of
// them gives a part any more: one is not exchanged, and the run ended, while another still
// gives parts. A medium being exchanged or not used is passed over.
QList<Io *> usedUpTogether(const QList<Io *> &media);

// The medium's pockets held since a move into them was cut short.
QList<Cell *> heldIn(const Io *io);
// The run stops at a medium that can take or give no more while pockets of it are held.
[[noreturn]] void throwHeld(const Io *io, const QList<Cell *> &held);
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

// What a start takes as exchanged besides the media whose exchange was asked for.
enum class AtStart {
    // Nothing else: what filled with no ask is exchanged by the run's first pass.
    AskedOnly,
    // Also a medium that holds no part, recorded or not, and counts none: an input used up
    // and emptied, an empty aux tray. It loses nothing by a reset.
    AskedOrHoldingNothing,
};
// At a run's start, with what the mode's scan reports: stops at a held pocket before
// anything is reset; resets each medium rule takes as exchanged, leaves the others for the
// run's first pass, and forgets every ask.
void takeAtStart(const QList<Io *> &found, AtStart rule);

} // namespace MediumExchange
