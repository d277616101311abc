#pragma once

#include <QStringList>

// The media whose exchange the operator has been asked for (a tube or a reel told to be
// exchanged, a tray to be exchanged by hand, a full reject tray) and that no run has
// taken as exchanged since. A start takes a medium it finds used up or full as exchanged
// only when it is listed here: one that filled with no exchange asked (a run killed or
// cut off before it could ask) is exchanged or asked for by the run, never reset as if
// it had been. Kept in sessions.db (row "exchangesAsked" of table property), written
// before the run goes on, so neither a kill nor a power cut loses an ask; the snapshot
// and the holders' checkpoint know nothing of it.
class ExchangeAsks {
public:
    // The media's tags, as stored; EX_SQLITE_PARCEL when the row cannot be read.
    static QStringList read();
    // tag added, on the disk when it returns; EX_SQLITE_PARCEL when it cannot be written.
    static void add(const QString &tag);
    // tag's ask answered (its counts posted, a pocket of it held): gone from the list, on
    // the disk when it returns.
    static void remove(const QString &tag);
    // Every ask answered: the list emptied, on the disk when it returns.
    static void clear();
};
