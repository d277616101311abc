#include "Lighting.h"

Lighting::Lighting(std::function<void()> onChange, QObject *parent) : QObject(parent)
{
    // Direct: the callback runs in the thread that changed the flag.
    connect(this, &Lighting::lightChanged, this, std::move(onChange), Qt::DirectConnection);
}

void Lighting::setLight(bool on)
{
    if (m_light == on)
        return;
    m_light = on;
    emit lightChanged();
}
