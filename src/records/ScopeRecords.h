/*
 * Forwards a run's calls to the scope objects and, for the part records, to the store's records
 * thread. It keeps no state of its own: objectRegistry is read at each call. Without a store,
 * newParcel and placed throw, while checkpoint and underWay write nothing.
 */
#pragma once

#include "auto/RunRecords.h"

class Statistics;

// The production run's view of the three scopes and the parcel store of objectRegistry.
class ScopeRecords : public RunRecords {
public:
    void sessionBegin(Scope scope) override;
    void sessionEnd(Scope scope) override;
    void setCounter(Scope scope, const QJsonObject &counters) override;
    int remaining(Scope scope) const override;
    bool isQtyReached(Scope scope) const override;
    void vacuum() override;
    int newParcel() override;
    void placed(int parcelId, Counted counted) override;
    void checkpoint() override;
    void underWay(const QList<Move> &moves) override;
    QList<int> leftBehind() const override;
    void clearLeftBehind() override;
    Writability writability() const override;
    QStringList heldPockets() const override;
    void deferSyncs() override;
    // Ends the deferral first, so an early return cannot leave it on.
    void settle() override;
    QStringList exchangesAsked() const override;
    void askExchange(const QString &tag) override;
    void clearExchangesAsked() override;
    void answerExchange(const QString &tag) override;

    // Installs the one instance for the runs.
    static void installForRuns();

private:
    // Throws EX_AUTO_LOGIC for an absent scope, so callers need no null check.
    static Statistics &of(Scope scope);
};
