#pragma once

#include <QString>
#include <QStringList>
#include <functional>

class QJsonObject;
class QObject;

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

    // The keys of the sections of the components present, in the order load applies
    // them: "option", the nozzles, the units, the media, "pin3D", "head",
    // "imageVision", the three scopes and the two models.
    virtual QStringList sectionKeys() = 0;
    // Calls changed, on context's thread, whenever what a section keeps of an operator's
    // setting or teaching changes; not for the parts held, which the holders' checkpoint
    // keeps. Once for the life of the components.
    virtual void watch(QObject *context, const std::function<void()> &changed) = 0;

    // The top-level keys of the installed snapshot: "~" (the time of the snapshot) and
    // its sections' keys; only "~" while none is installed.
    static QStringList keys();

    static void install(MachineSnapshot *snapshot);
    // The installed snapshot; throws EX_GENERIC when none is.
    static MachineSnapshot &get();
};
