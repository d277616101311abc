#include "DataParcelsInternal.h"
#include "DataParcelsModel.h"

#include "media/Parcel.h"

#include <QJsonArray>

using namespace ParcelForms;

// The store's section of the machine snapshot and of the label files.

int DataParcelsModel::ioSnapshotStore(QJsonObject &section)
{
    return ioStore(section);
}

int DataParcelsModel::ioStore(QJsonObject &section)
{
    QJsonArray parcels;
    {
        QReadLocker lock(&m_lock);
        for (const Parcel *parcel : std::as_const(m_parcels))
            parcels.append(ParcelForms::toJson(*parcel, m_owed.value(parcel->parcelId())));
    }
    section.insert(QStringLiteral("parcels"), parcels);
    section.insert(QStringLiteral("nextId"), nextParcelId());
    QJsonArray left;
    for (const int id : leftBehind())
        left.append(id);
    section.insert(QStringLiteral("leftBehind"), left);
    section.insert(QStringLiteral("heldPockets"), QJsonArray::fromStringList(heldPockets()));
    return 0;
}

int DataParcelsModel::ioSnapshotLoad(const QJsonObject &section)
{
    if (section.contains(QStringLiteral("leftBehind"))) {
        QList<int> ids;
        for (const QJsonValue id : section.value(QStringLiteral("leftBehind")).toArray())
            if (const int n = id.toInt(0); n > 0)
                ids << n;
        setLeftBehind(ids);
    }
    if (section.contains(QStringLiteral("heldPockets"))) {
        QStringList tags;
        for (const QJsonValue tag : section.value(QStringLiteral("heldPockets")).toArray())
            if (tag.isString())
                tags << tag.toString();
        // A pocket is held once, however often a list names it.
        tags.removeDuplicates();
        setHeldPockets(tags);
    }
    return ioLoad(section);
}

int DataParcelsModel::ioLoad(const QJsonObject &section)
{
    onInsert(section);

    if (section.contains(QStringLiteral("nextId"))) {
        const QJsonValue value = section.value(QStringLiteral("nextId"));
        int n = value.toInt(0);
        // Ids are 1 .. lastParcelId; one beyond would be handed out negative.
        if (n < 1 || n > lastParcelId || value.toDouble() != double(n)) {
            qCCritical(lcX) << "next Id refused:" << value.toVariant() << "outside 1 .." << lastParcelId;
            n = nextParcelId();
        }
        if (n != nextParcelId()) {
            qCCritical(lcX) << "next Id," << n << "!=" << nextParcelId();
            if (nextParcelId() < n) {
                qCCritical(lcX) << "using next Id" << n;
                setNextParcelId(n);
            }
        }
        const QList<int> ids = keys();
        if (!ids.isEmpty())
            qCInfo(lcX) << "restored parcel"
                        << "next:" << n << "min:" << ids.first() << "max:" << ids.last()
                        << "real next:" << nextParcelId();
    }
    // A section whose next id lags behind its own parcels would hand their ids out
    // again, and a new parcel would take the place of one a holder still carries.
    if (const QList<int> ids = keys(); !ids.isEmpty() && ids.last() >= nextParcelId()) {
        qCCritical(lcX) << "restored parcel" << ids.last() << "at or above next id" << nextParcelId();
        // Saturated: the next newParcel refuses an id past the last one.
        setNextParcelId(ids.last() < lastParcelId ? ids.last() + 1 : lastParcelId + 1);
    }
    return 0;
}

void DataParcelsModel::onInsert(QJsonObject jsonObject)
{
    if (!jsonObject.contains(QStringLiteral("parcels")))
        return;
    QWriteLocker lock(&m_lock);
    m_parcels.clear();
    m_owed.clear();
    takeOwed(jsonObject.value(QStringLiteral("parcels")).toArray());
    for (const QJsonValue element : jsonObject.value(QStringLiteral("parcels")).toArray()) {
        Parcel *parcel = adopted(ParcelForms::fromJson(element.toObject()));
        const int id = parcel->parcelId();
        if (m_parcels.contains(id))
            qCCritical(lcX).noquote() << "oops" << id << "in" << mapText();
        m_parcels.insert(id, parcel);
    }
    publishMap({});
}
