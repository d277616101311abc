#include "DataCpkModel.h"

#include "ToolParts.h"

#include "core/JsonNumber.h"
#include "core/LocalPath.h"
#include "core/XRay.h"

#include <QSaveFile>
#include <QJsonArray>
#include <QMutexLocker>
#include <QThread>

#include <cmath>

using toolParts::active;
using toolParts::head;
using toolParts::hub;

namespace {

// The settle after the move onto the mark, before the first frame that counts.
constexpr int settleMs = 100;
// The matcher answers its best place in every frame, whatever the score (1 less the best
// correlation: 0 perfect, 1 for a frame of one grey level, whose best place is the corner
// of the search). Measured over synthetic frames with marks of 40 to 200 pixels: at most
// 0.19 where the mark is (moved, dimmer or brighter, noisy, defocused), at least 0.43
// where it is not (other texture, a part, blocks). A sample counts only below this.
constexpr double markScoreBound = 0.3;
// What the export writes for the offsets of a sample whose match failed.
const QString failedMark = QStringLiteral("failed");

void report(const Ex &ex)
{
    if (XRay *xray = objectRegistry.xray)
        xray->onErrorFound(ex);
    else
        qCCritical(lcX) << ex;
}

} // namespace

DataCpkModel::DataCpkModel(QObject *parent) : QAbstractListModel(parent), m_ord(100, 100)
{
    connect(this, &DataCpkModel::newSample, this, &DataCpkModel::onNewSample, Qt::QueuedConnection);
    connect(this, &DataCpkModel::ordChanged, this, &DataCpkModel::snapshotChanged);
}

int DataCpkModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_samples.size());
}

QVariant DataCpkModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_samples.size())
        return {};
    const Sample &sample = m_samples.at(index.row());
    switch (role) {
    case IdxRole:
        return sample.idx;
    case DxRole:
        return sample.x;
    case DyRole:
        return sample.y;
    case TsRole:
        return sample.ts;
    case OkRole:
        return sample.ok;
    default:
        return {};
    }
}

QHash<int, QByteArray> DataCpkModel::roleNames() const
{
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(IdxRole, "idx");
    names.insert(DxRole, "dx");
    names.insert(DyRole, "dy");
    names.insert(TsRole, "ts");
    names.insert(OkRole, "ok");
    return names;
}

QPointF DataCpkModel::ord() const
{
    QMutexLocker lock(&m_ordMutex);
    return m_ord;
}

void DataCpkModel::setOrd(QPointF ord)
{
    {
        QMutexLocker lock(&m_ordMutex);
        if (m_ord == ord)
            return;
        m_ord = ord;
    }
    emit ordChanged();
}

void DataCpkModel::setIndex(int index)
{
    if (m_index.exchange(index) != index)
        emit indexChanged();
}

void DataCpkModel::setIdxMax(int idxMax)
{
    if (m_idxMax.exchange(idxMax) != idxMax)
        emit idxMaxChanged();
}

void DataCpkModel::onNewSample(int idx, int x, int y, bool ok)
{
    beginInsertRows(QModelIndex(), 0, 0);
    m_samples.prepend(Sample{idx, ok ? x : 0, ok ? y : 0, QDateTime::currentDateTime(), ok});
    endInsertRows();
}

void DataCpkModel::sampleOnce()
{
    ENTRY_TRACE();
    requireMark();
    XImage &vision = hub();
    vision.setSnrName(Snrr::SNR_CPKMARK);
    head().cameraTo(ord(), 1.0);
    // The camera delivers on its own beat: a frame taken in before the move ended would
    // show the way there, not the mark.
    vision.awaitFreshFrame(settleMs);
    const int idx = m_index.load();
    Ack ack;
    try {
        ack = vision.calc(-1, -1);
    } catch (const Ex &ex) {
        // A failed match is a sample all the same: what repeats is worth seeing. It is
        // listed as failed, never as offsets of 0, which would pass for a perfect one.
        ack.exOpt = ex;
    }
    const bool found = !ack.ex() && ack.r() && std::isfinite(ack.q()) && ack.q() < markScoreBound;
    if (ack.ex())
        report(*ack.ex());
    else if (!found)
        report(exMake(
            Exx::EX_VISION, tr("CPK sample %1 failed: the mark was not found in the frame.").arg(idx),
            {{QStringLiteral("sample"), idx}, {QStringLiteral("score"), ack.q()}}, __FILE__, __LINE__));
    const QPoint xy = ack.xy();
    emit newSample(idx, xy.x(), xy.y(), found);
    setIndex(idx + 1);
}

void DataCpkModel::requireMark()
{
    // Without a taught mark every match fails alike: nothing is sampled, nothing moves,
    // and a run ends with one report rather than one a sample.
    if (hub().snr(Snrr::SNR_CPKMARK)->templ().isNull())
        EX_THROW(Exx::EX_VISION, tr("No CPK mark is taught: teach the template of the CPK mark, then sample "
                                    "again. No sample was taken."));
}

void DataCpkModel::singleUi()
{
    qCInfo(lcX) << "cpk singleUi";
    XRAY_CATCH(XImage::startJob("cpk single sample", [this] { sampleOnce(); }));
}

void DataCpkModel::startUi()
{
    qCInfo(lcX) << "cpk startUi" << index() << idxMax();
    XRAY_CATCH(XImage::startJob("cpk sampling", [this] { _sampling(); }));
}

void DataCpkModel::_sampling()
{
    ENTRY_TRACE();
    requireMark();
    for (;;) {
        if (active().isStopping())
            return;
        if (active().isHalting())
            EX_THROW(Exx::EX_USER_HALT,
                     tr("User Halting, aborted at (%01)").arg(QStringLiteral("visioning cpk.")));
        head().cameraTo(QPointF(0, 0), 1.0);
        sampleOnce();
        // The running number is never reset: a run started at or past the limit takes
        // one sample.
        if (index() >= idxMax())
            return;
    }
}

void DataCpkModel::stopUi()
{
    qCInfo(lcX) << "cpk stopUi";
    XRAY_CATCH(active().setIsStopping(true));
}

void DataCpkModel::saveOrdXYUi()
{
    XRAY_CATCH(setOrd(head().xyPos()));
    qCInfo(lcX) << "cpk ord" << ord();
}

void DataCpkModel::saveOrdXYWithCvUi()
{
    qCInfo(lcX) << "cpk saveOrdXYWithCvUi";
    XRAY_CATCH(XImage::startJob("cpk saveOrdXYWithCv", [] {}));
}

void DataCpkModel::exportUi(const QString &fn, const QString &folder)
{
    const QString path = localPathOf(fn, folder);
    qCInfo(lcX) << "saving" << path;
    // Written aside and renamed at the end: a failure never leaves half a file.
    QSaveFile file(path);
    bool written = !path.isEmpty() && file.open(QIODevice::WriteOnly);
    for (const Sample &sample : std::as_const(m_samples)) {
        if (!written)
            break;
        // A failed sample keeps its line, marked, where a study reads no number.
        const QString x = sample.ok ? QString::number(sample.x) : failedMark;
        const QString y = sample.ok ? QString::number(sample.y) : failedMark;
        written =
            file.write(QStringLiteral("%1, %2, %3\n").arg(x, y).arg(sample.ts.toSecsSinceEpoch()).toUtf8()) >=
            0;
    }
    if (written && file.commit())
        return;
    const QString reason = path.isEmpty() ? tr("not a local file") : file.errorString();
    qCWarning(lcX) << "cpk samples not exported:" << (path.isEmpty() ? fn : path) << reason;
    report(exMake(Exx::EX_GENERIC,
                  tr("CPK samples not exported to %1: %2").arg(path.isEmpty() ? fn : path, reason),
                  {{QStringLiteral("file"), fn}, {QStringLiteral("reason"), reason}}, __FILE__, __LINE__));
}

QUrl DataCpkModel::filesFolder() const
{
    return dialogFolder(QStandardPaths::DocumentsLocation);
}

void DataCpkModel::hardReset()
{
    setOrd(QPointF(100, 100));
}

void DataCpkModel::ioSnapshotStore(QJsonObject &json) const
{
    const QPointF at = ord();
    json.insert(QStringLiteral("ord"), QJsonArray{at.x(), at.y(), 0});
}

void DataCpkModel::ioLoad(const QJsonObject &json)
{
    const QJsonValue value = json.value(QStringLiteral("ord"));
    if (value.isUndefined())
        return;
    // Anything but a list is no position at all: the taught one stays.
    if (!value.isArray()) {
        qCWarning(lcX) << "cpk ord is no list, kept" << ord();
        return;
    }
    const QJsonArray ord = value.toArray();
    setOrd(QPointF(jsonNumber(ord.at(0), 0), jsonNumber(ord.at(1), 0)));
}
