/*
 * Follows one input bit from the card's input words and signals only when the door state changes.
 */
#include "Door.h"

#include "core/ObjectRegistry.h"
#include "driver/Adlink.h"

Door::Door(QPoint io, QObject *parent) : QObject(parent), m_io(io)
{
    if (objectRegistry.adlink)
        connect(objectRegistry.adlink, &Adlink::apsDiUpdated, this, &Door::onDiChanged, Qt::QueuedConnection);
}

void Door::setIsOn(bool on)
{
    if (m_isOn == on)
        return;
    m_isOn = on;
    emit isOnChanged();
}

void Door::onDiChanged(qint32 boardId, qint32 groupId, qint32 data)
{
    Q_UNUSED(groupId)
    if (boardId != m_io.x())
        return;
    // Input y = 35 is bit 35 % 32 = 3: a word of 8 has it set, so the door is off.
    setIsOn(!((quint32(data) >> (quint32(m_io.y()) % 32u)) & 1u));
}
