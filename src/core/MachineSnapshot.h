#pragma once

#include <QString>
#include <QStringList>

class QJsonObject;

// The machine snapshot: one JSON object, one section per stateful component, each in its
// component's own form. It is what any.json holds, what the property routes read and
// write, and what a project label's file keeps. The records' snapshot service is the one
// writer of every section (records/SnapshotService.h) and the object graph installs it
// once; the remote interface and the life cycle reach it through this.
class MachineSnapshot {
public:
    virtual ~MachineSnapshot() = default;

    // Every section of the components present, under the keys below. On the components'
    // thread (the user-interface thread).
    virtual void store(QJsonObject &json) = 0;
    // One section as store writes it; empty for a key no component present has.
    virtual QJsonObject section(const QString &key) = 0;
    // Hands every component its section: the holders take their parcel ids before the
    // parcels are restored. A key the object lacks, or one that is not an object,
    // reaches its component as an empty object, which leaves it as it was.
    virtual void load(const QJsonObject &json) = 0;
    // A project label's file: only the process settings of the sections that have them;
    // the parts in the holders and the counters stay as the machine has them.
    virtual void loadSettings(const QJsonObject &json) = 0;

    // The top-level keys: "~" (the time of the snapshot), "option", the nozzles, the
    // units, the media, "head", "pin3D", "imageVision", the three scopes and the two
    // models.
    static const QStringList &keys();

    static void install(MachineSnapshot *snapshot);
    // The installed snapshot; throws EX_GENERIC when none is.
    static MachineSnapshot &get();
};
