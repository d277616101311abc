/*
 * Stores the emergency-stop flag and signals only a real change.
 */
#include "Emg.h"

void Emg::setIsOn(bool on)
{
    if (m_isOn == on)
        return;
    m_isOn = on;
    emit isOnChanged();
}
