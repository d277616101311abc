#pragma once

class Statistics;

// Where a production run's finished parts are recorded: the pass and fail counters of
// the three scopes and the parcel store. The run sits below the records, so start-up
// installs these into it.
class RunOutcomes {
public:
    // Hands count and sync to the production cycle; once, before any run starts.
    static void install();
    // One part more passed (or failed) in Job, Session and Project, in that order; a
    // scope that is not there is passed over.
    static void count(bool pass);
    // The parcel's changed record written by the parcel store, on the store's thread.
    static void sync(int parcelId);
};
