#pragma once

#include <QJsonObject>

// What a production run needs of the production scopes and the parcel store. Those sit
// above the automatic modes, so the records subsystem implements this and the shell
// installs it; a run without it fails with EX_AUTO_LOGIC.
class RunRecords {
public:
    // In the order the run visits them.
    enum Scope { JobScope = 0, ProjectScope = 1, SessionScope = 2 };
    static constexpr Scope scopes[] = {JobScope, ProjectScope, SessionScope};

    virtual ~RunRecords() = default;

    // Each hops to the scope's own thread where it must and waits there.
    virtual void sessionBegin(Scope scope) = 0;
    virtual void sessionEnd(Scope scope) = 0;
    // Called on the run's thread.
    virtual void setCounter(Scope scope, const QJsonObject &counters) = 0;
    virtual int remaining(Scope scope) const = 0;
    virtual bool isQtyReached(Scope scope) const = 0;
    // Stores every changed parcel and releases those no place holds any more.
    virtual void vacuum() = 0;
    // A new parcel record's id, on the store's own thread.
    virtual int newParcel() = 0;
    // One part more passed (or failed) in Job, Session and Project, in that order.
    virtual void count(bool pass) = 0;
    // Has the parcel store write the parcel's changed record.
    virtual void sync(int parcelId) = 0;

    static void install(RunRecords *records);
    // The installed records; throws EX_AUTO_LOGIC when none is.
    static RunRecords &get();
};
