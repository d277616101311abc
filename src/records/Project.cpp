/*
 * Keeps the label, mode and socket count of a project and applies changes on the thread that owns
 * it. A setter called elsewhere emits newLabel or newMode, whose blocking connection runs the same
 * setter on the owner's thread. The label and mode are guarded by one mutex; the size is atomic
 * and can be read without it.
 */
#include "records/Project.h"

#include "core/Config.h"
#include "core/ObjectRegistry.h"

#include <QThread>

namespace {

const QString endUserOfLoc = QStringLiteral("zeziz");

} // namespace

Project::Project(QObject *parent) : Statistics(QStringLiteral("project9"), parent)
{
    // A blocking queued connection deadlocks when emitted on the receiver's own thread, so the
    // setters emit these signals only after onOwnerThread has said no.
    connect(this, &Project::newMode, this, &Project::setMode, Qt::BlockingQueuedConnection);
    connect(this, &Project::newLabel, this, &Project::setLabel, Qt::BlockingQueuedConnection);
}

QString Project::label() const
{
    QMutexLocker lock(&m_projectLock);
    return m_label;
}

QString Project::mode() const
{
    QMutexLocker lock(&m_projectLock);
    return m_mode;
}

void Project::setSize(int size)
{
    qCInfo(lcX) << "newSize" << size;
    // exchange returns the previous size, so the change is detected and made in one step.
    if (m_size.exchange(size) != size)
        emit sizeChanged();
}

void Project::takeConf(const QJsonObject &conf)
{
    // The signal reaches the scope blocking-queued; on its own thread the slot is called
    // directly, since a blocking hop to oneself would wait for ever.
    if (QThread::currentThread() == thread())
        onNewConf(conf);
    else
        emit newConf(conf);
}

void Project::setLabel(QString value)
{
    if (!onOwnerThread()) {
        emit newLabel(value);
        return;
    }
    qCInfo(lcX) << "newLabel" << value;
    {
        // The lock ends before labelChanged is emitted: a directly connected slot may call
        // label(), which takes the same non-recursive mutex.
        QMutexLocker lock(&m_projectLock);
        if (m_label == value)
            return;
        m_label = value;
    }
    emit labelChanged();
}

void Project::setMode(QString value)
{
    if (!onOwnerThread()) {
        emit newMode(value);
        return;
    }
    qCInfo(lcX) << "newMode" << value;
    // "S4" works four sockets: the last character, when it is a digit. A mode without
    // any character works none.
    const QChar last = value.isEmpty() ? QChar() : value.back();
    // Done before the mode is compared, so setting the same mode again still restores a size
    // changed through setSize, and the unit resets below already see the new size.
    setSize(last.isDigit() ? last.digitValue() : 0);
    {
        QMutexLocker lock(&m_projectLock);
        if (m_mode == value)
            return;
        m_mode = value;
    }
    emit unitsResetRequested();
    emit modeChanged();
}

void Project::newConfig(const QJsonObject &conf)
{
    checkConfig(conf);
    if (conf.contains(QStringLiteral("loc")) && objectRegistry.config)
        objectRegistry.config->setEndUser(endUserOfLoc);
    applyOnOwnerThread(conf);
}

int Project::fromJson(const QJsonObject &json)
{
    // Runs first, because the label and mode are then taken from conf().
    const int result = Statistics::fromJson(json);
    const QVariantMap restored = conf();
    if (restored.contains(QStringLiteral("label")))
        setLabel(restored.value(QStringLiteral("label")).toString());
    if (restored.contains(QStringLiteral("mode")))
        setMode(restored.value(QStringLiteral("mode")).toString());
    // Only fills in a missing end user; newConfig, by contrast, replaces the present one.
    if (objectRegistry.config && objectRegistry.config->endUser().isEmpty() &&
        restored.contains(QStringLiteral("loc")))
        objectRegistry.config->setEndUser(endUserOfLoc);
    return result;
}
