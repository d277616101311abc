#pragma once

#include "Auto.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>

class Dev;
class ReloadableProject;

// The project reload: takes over the project the programmer units report. The settings
// of the outgoing label are stored, the configuration goes to the project scope, and a
// new label or mode switches the machine to the settings stored for it.
class AutoReload : public Auto {
    Q_OBJECT

public:
    using Conf = QMap<QString, QVariant>;

    // project is the project scope. The programmer unit 0's conf client serves the
    // fetch.
    explicit AutoReload(ReloadableProject *project, QObject *parent = nullptr);
    ~AutoReload() override;

    // One GET of the units' project: every top-level key with its value as text.
    static Conf fetchConfFrom(Dev *dev);

protected:
    void _start() override;
    // Parts in the nozzles or sockets would lose their places when the new project's mode
    // resets the units and its settings load, and a unit's job writes into what the label's
    // file rebuilds: the start refusal's rules of the reload.
    std::optional<RunStart::Mode> startMode() const override;

private:
    friend class TstAutoReload;

    std::function<Conf()> fetchConf;
    ReloadableProject *const m_project;
};
