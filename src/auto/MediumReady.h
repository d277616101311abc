#pragma once

#include <QList>

class Io;

// What every run asks of a medium before the head works on it: a medium being exchanged
// is not there to pick from or place into, and one whose exchange failed or whose tray
// the exchanger has not put back ends the run.

// The media of the list that are not being exchanged, in their order.
QList<Io *> notExchanging(QList<Io *> media);

// Returns once the medium is no longer being exchanged, logging warning (with the
// medium's tag) once a second meanwhile. A halt ends the wait with EX_USER_HALT; an
// exchange that outlasts twice the tray's own limit ends it with EX_GENERIC.
void waitWhileExchanging(Io *io, const char *warning);

// The halt that ends a wait for the medium's exchange.
[[noreturn]] void throwExchangeHalt(const Io *io);

// Raises the medium's kept background error, or "not ready" for a tray the exchanger
// has not put back while the trays are exchanged automatically.
void throwUnlessReady(Io *io);

// Both: the medium exchanged and there.
void awaitReady(Io *io, const char *exchangeWarning);
