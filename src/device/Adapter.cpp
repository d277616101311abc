/*
 * Implements the setters of the adapter record. Each one hands its member, the new value and a
 * lambda emitting the matching signal to one shared helper, which decides whether anything
 * changed.
 */
#include "Adapter.h"

Adapter::Adapter(QObject *parent) : QObject(parent) {}

namespace {
// Returns early on an equal value, so repeating a report notifies nobody. The member is written
// before the signal goes out, so a directly connected slot reads the new value: setPass(3) on 0
// stores 3 and then emits, and a second setPass(3) does nothing.
template <typename T, typename Emit> void store(T &member, const T &v, Emit emitChange)
{
    if (member == v)
        return;
    member = v;
    emitChange();
}
} // namespace

void Adapter::setPass(int v) { store(m_pass, v, [this] { emit passChanged(); }); }
void Adapter::setFail(int v) { store(m_fail, v, [this] { emit failChanged(); }); }
void Adapter::setLimit(int v) { store(m_limit, v, [this] { emit limitChanged(); }); }
void Adapter::setPressed(int v) { store(m_pressed, v, [this] { emit pressedChanged(); }); }
void Adapter::setMatched(bool v) { store(m_matched, v, [this] { emit matchedChanged(); }); }
void Adapter::setAdapterId(const QString &v) { store(m_adapterId, v, [this] { emit adapterIdChanged(); }); }
void Adapter::setAdapterName(const QString &v) { store(m_adapterName, v, [this] { emit adapterNameChanged(); }); }
void Adapter::setSerialNumber(const QString &v) { store(m_serialNumber, v, [this] { emit serialNumberChanged(); }); }
void Adapter::setExpireDate(const QDateTime &v) { store(m_expireDate, v, [this] { emit expireDateChanged(); }); }
void Adapter::setMfgDate(const QDateTime &v) { store(m_mfgDate, v, [this] { emit mfgDateChanged(); }); }
void Adapter::setCellNumber(int v) { store(m_cellNumber, v, [this] { emit cellNumberChanged(); }); }
