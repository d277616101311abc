#pragma once

#include "core/MachineSnapshot.h"

#include <QJsonObject>

// The one writer of the machine snapshot: the list of its sections, each with the
// component operations that fill and apply it, and the holders' part of it that the
// checkpoint keeps. Stateless: it reads the components through the object registry and
// the process-wide lists each time.
class SnapshotService final : public MachineSnapshot {
public:
    static SnapshotService &instance();
    // Makes instance() the machine's snapshot.
    static void install();

    void store(QJsonObject &json) override;
    QJsonObject section(const QString &key) override;
    void load(const QJsonObject &json) override;
    void loadSettings(const QJsonObject &json) override;
    QStringList sectionKeys() override;
    void watch(QObject *context, const std::function<void()> &changed) override;

    // Where every part is, in the holders' checkpoint's form: the payloads of every
    // medium's cells in working order ("cells", by medium), of every unit's sockets, the
    // working ones or not ("sockets", by unit), and of the nozzles ("nozzles"); the
    // records of the parts in sockets and on nozzles and of the changed ones in cells
    // ("parcels"); which of trays M and A is the working one ("working", by tag); the names
    // of the three scopes ("scopes"). On the parcel store's thread.
    QJsonObject holders() const;
};
