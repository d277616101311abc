/*
 * Wires up the driver object, assigns its two cards and shuts them down. Raw card words travel as
 * aps signals into the matching slots, and storeMirror updates a mirrored value and emits only on
 * a change. setup decides which board id belongs to which card; the axis ids follow from that, so
 * it has to run before an axis is addressed. Results passed to check turn into exceptions unless
 * they are zero.
 */
#include "driver/AdlinkInternal.h"
#include "driver/AdlinkParams.h"

#include "card/Shim.h"
#include "core/ActiveObject.h"
#include "core/XRay.h"

#include <QCoreApplication>
#include <QTimer>

using namespace adlink;

std::atomic<qint32> huaFrameCount{0};

// ---- object --------------------------------------------------------------------------

Adlink::Adlink(QObject *parent) : QObject(parent)
{
    // Inputs start as if every channel were on, so the first pass announces those
    // that are off.
    std::fill(&m_di[0][0], &m_di[0][0] + 2 * 24, true);

    // With the default connection type, a signal raised on another thread is queued to this
    // object's thread; one raised on its own thread runs the slot at once.
    connect(this, &Adlink::apsDiUpdated, this, &Adlink::onDiChanged);
    connect(this, &Adlink::apsDoUpdated, this, &Adlink::onDoChanged);
    connect(this, &Adlink::apsMotionStatus, this, &Adlink::onAxisStatusChanged);
    connect(this, &Adlink::apsMotionIoStatus, this, &Adlink::onAxisIoStatusChanged);
    connect(this, &Adlink::apsMotionPraStatus, this, &Adlink::onAxisPraChanged);
    connect(this, &Adlink::apsMotionPrafStatus, this, &Adlink::onAxisPrafChanged);
    connect(this, &Adlink::apsPositionUpdated, this, &Adlink::onApsPositionUpdated);
    connect(this, &Adlink::apsCommandUpdated, this, &Adlink::onApsCommandUpdated);
    connect(this, &Adlink::apsErrorPositionUpdated, this, &Adlink::onApsErrorPositionUpdated);
    connect(this, &Adlink::apsTargetPositionUpdated, this, &Adlink::onApsTargetPositionUpdated);

    m_pollTimer = new QTimer(this);
    connect(m_pollTimer, &QTimer::timeout, this, &Adlink::onPollTimeout);
    m_pollTimer->start(1000);
}

Adlink::~Adlink() = default;

QList<qint32> Adlink::headAxes() const
{
    return {axisZ0(), axisZ1(), axisZ2(), axisZ3(), axisU0(), axisU1(), axisU2(), axisU3(), axisX(), axisY()};
}

qint32 Adlink::headAxisIndex(qint32 axis) const
{
    // With b204Id 0 the list is 4 to 11, then 0 and 1, so X (axis 0) has index 8 and axis 2 gives
    // -1.
    return qint32(headAxes().indexOf(axis));
}

qint32 Adlink::axisConfigInt(qint32 axis, const QString &key, qint32 defaultValue)
{
    // Groups are named by card axis id, so X reads axis_8 when b204Id is 1 and axis_0 when it is
    // 0.
    return config().board(QStringLiteral("axis_%1").arg(axis), key, defaultValue);
}

double Adlink::axisConfigDouble(qint32 axis, const QString &key, double defaultValue)
{
    return config().board_f(QStringLiteral("axis_%1").arg(axis), key, defaultValue);
}

qint32 Adlink::boardConfigInt(const QString &group, const QString &key, qint32 defaultValue)
{
    return config().board(group, key, defaultValue);
}

void Adlink::check(qint32 result)
{
    if (result != 0)
        throwCardError(result);
}

void Adlink::throwCardError(qint32 result)
{
    EX_THROW(Exx::EX_ADLINK, QCoreApplication::translate("Adlink", "ADLINK ERROR! CODE: %1").arg(result),
             {{QStringLiteral("code"), result}, {QStringLiteral("string"), apsErrorText(result)}});
}

void Adlink::setup()
{
    qint32 cardName = 0;
    check(aps().APS_get_card_name(0, &cardName));
    qint32 firstAxis = 0;
    qint32 axisCount = 0;
    check(aps().APS_get_first_axisId(0, &firstAxis, &axisCount));
    // Only board 0 is asked: eight axes make it the 8-axis card, any other count the 4-axis one,
    // and board 1 is taken as the other.
    if (axisCount == 8) {
        m_b204Id = 1;
        m_b208Id = 0;
    } else {
        m_b204Id = 0;
        m_b208Id = 1;
    }
    qCInfo(lcX) << "using"
                << "b204" << m_b204Id << "b208" << m_b208Id;
}

qint32 Adlink::init()
{
    __init();
    return 0;
}

void Adlink::__init()
{
    AdlinkParams(*this).run();
}

qint32 Adlink::uninit()
{
    __uninit();
    return 0;
}

void Adlink::__uninit()
{
    ENTRY_TRACE();
    // These four calls drop their results, so an error code here does not end the sequence. From
    // the interrupt calls on, the first failure throws and the later steps are not reached.
    aps().APS_write_d_output(m_b208Id, 0, 0);
    aps().APS_write_d_output(m_b204Id, 0, 0);
    aps().APS_set_trigger_param(m_b208Id, TGR_ENABLE, 0);
    aps().APS_set_trigger_param(m_b204Id, TGR_ENABLE, 0);
    check(aps().APS_int_enable(m_b208Id, 0));
    check(aps().APS_int_enable(m_b204Id, 0));
    for (const qint32 axis : headAxes())
        check(aps().APS_set_servo_on(axis, 0));
}

void Adlink::setProbed(bool on)
{
    if (m_probed.load() == on)
        return;
    m_probed.store(on);
    emit probedChanged();
}

bool Adlink::isHalting() const
{
    const ActiveObject *active = objectRegistry.activeObject;
    // Without an active object the answer is false.
    return active && active->isHalting();
}

void Adlink::storeMirror(qint32 &stored, qint32 value, void (Adlink::*changed)())
{
    if (stored == value)
        return;
    // Stored before the signal, so a directly connected slot reads the new value.
    stored = value;
    emit(this->*changed)();
}

void Adlink::storeMirror(bool &stored, bool value, void (Adlink::*changed)())
{
    if (stored == value)
        return;
    stored = value;
    emit(this->*changed)();
}
