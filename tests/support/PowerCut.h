#pragma once

// A power cut for a child program: the child, started with arm's environment, journals
// every change it makes under a folder (tests/support/powercut); once it has been killed,
// cut takes back every change it had not synced, as a disk keeps only what was synced
// when the power fails. Then the folder is as the next start after a power cut finds it.
// A test using it calls handler_use_power_cut on itself.

#include "PowerCutJournal.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

class PowerCut {
public:
    // root: the folder whose changes a cut takes back; spared: names in it (beginnings)
    // that the world outside the program keeps whatever happens, a test's own notes.
    explicit PowerCut(const QString &root, const QStringList &spared = {}) : root(root), spared(spared)
    {
        fresh();
    }

    // The child journals its changes from its start.
    void arm(QProcessEnvironment &env) const
    {
        env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(POWER_CUT_LIBRARY));
        env.insert(QLatin1String(powercut::journalVariable), journal->path());
        env.insert(QLatin1String(powercut::rootVariable), root);
        env.insert(QLatin1String(powercut::spareVariable), spared.join(QLatin1Char(',')));
    }

    // After the child has ended (killed): its unsynced changes taken back, newest first,
    // and a fresh journal for the next child. The changes taken back; -1 with error set
    // when the journal could not be applied, or holds nothing: a child that changed
    // nothing under the folder was not armed. tearSeed: not 0, the disk kept some of what
    // was written and not synced, one write torn (powercut::Tear).
    int cut(QString *error, quint64 tearSeed = 0)
    {
        std::string why;
        const bool journaled = QFile(journal->filePath(QLatin1String(powercut::journalName))).size() > 0;
        const int undone = journaled ? powercut::rollBack(journal->path().toStdString(), &why, tearSeed) : -1;
        *error = journaled ? QString::fromStdString(why)
                           : QStringLiteral("nothing journaled: the child was not armed");
        fresh();
        return undone;
    }

private:
    void fresh()
    {
        // Beside the folder: the journal keeps its files by links, on the same file system.
        journal =
            std::make_unique<QTemporaryDir>(QDir(root).absoluteFilePath(QStringLiteral("../cut-XXXXXX")));
    }

    const QString root;
    const QStringList spared;
    std::unique_ptr<QTemporaryDir> journal;
};
