#pragma once

#include "Auto.h"
#include "AutoScript.h"

#include <QMutex>
#include <QString>
#include <memory>

// The self-test: runs the operator's script against the machine objects; through the
// global test the script reports lines and counts its repetitions.
class AutoTest : public Auto {
    Q_OBJECT

public:
    explicit AutoTest(QObject *parent = nullptr);
    ~AutoTest() override;

    // The script of the next run.
    void setScript(const QString &script);
    QString script() const;

signals:
    // One line of the plain-text report.
    void info(QString msg);
    // One repetition done.
    void incr();

protected:
    void _start() override;
    // A script moves what it likes: not on a machine not homed, nor over what an
    // interrupted run left.
    std::optional<RunStart::Mode> startMode() const override;

private:
    mutable QMutex m_scriptLock;
    QString m_script;
    std::unique_ptr<AutoScript> m_engine;
};
