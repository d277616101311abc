/*
 * Makes the error record, carries it into logs and JSON, and bounds foreign text before it gets
 * there. A throw site reaches exThrow, which has exMake fill the record, prints it through the
 * stream operator and throws it. exToJson and exFromJson must agree on keys and date form, since
 * one reads what the other writes.
 */
#include "Ex.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMetaEnum>

Q_LOGGING_CATEGORY(lcX, "x", QtInfoMsg)

namespace Exx {
QString codeName(EX_ERROR error)
{
    // valueToKey gives null for a number that is no enumerator; the name is then empty.
    const char *key = QMetaEnum::fromType<EX_ERROR>().valueToKey(error);
    QString name = QString::fromLatin1(key ? key : "");
    // EX_IO_END gives "IO_END"; a name without the prefix comes back whole.
    const int at = name.indexOf(QLatin1String("EX_"));
    return at < 0 ? name : name.mid(at + 3);
}
} // namespace Exx

Ex::Ex(Exx::EX_ERROR error, const QString &code, const QString &brief, const QJsonObject &attached,
       const QDateTime &time, const QString &file, qint32 line)
    : m_error(error), m_code(code), m_brief(brief), m_attached(attached), m_time(time), m_file(file),
      m_line(line), m_what((code + QLatin1String(": ") + brief).toUtf8())
{
}

QString Ex::attached() const
{
    return QString::fromUtf8(QJsonDocument(m_attached).toJson(QJsonDocument::Indented));
}

const char *Ex::what() const noexcept
{
    return m_what.constData();
}

QString outsideText(const QByteArray &text)
{
    constexpr QByteArrayView mark("...");
    // Escaped first, so that the bound holds for what is written.
    QByteArray kept = text.left(outsideTextLimit + 1);
    kept.replace('\r', "\\r");
    kept.replace('\n', "\\n");
    // One byte more than the limit was kept, so 513 here means either a longer text or one that
    // grew by escaping: 512 bytes with one line break also end up cut.
    if (kept.size() > outsideTextLimit) {
        // Cut where a character starts: no half of one ends the text.
        qsizetype end = outsideTextLimit - mark.size();
        // Bytes of the form 10xxxxxx continue a UTF-8 character. With a three-byte character at
        // 508 to 510, end steps from 509 back to 508, and the mark brings the text to 511 bytes.
        while (end > 0 && (static_cast<unsigned char>(kept.at(end)) & 0xc0) == 0x80)
            --end;
        kept.truncate(end);
        kept += mark;
    }
    return QString::fromUtf8(kept);
}

// Each UTF-16 unit takes at least one byte, so 513 units of a longer text still exceed the limit
// and get the mark.
QString outsideText(const QString &text)
{
    // No more is encoded than can be kept: a client's text may be megabytes long.
    return outsideText(text.left(outsideTextLimit + 1).toUtf8());
}

QString outsideJson(const QJsonValue &value)
{
    // A document holds arrays and objects only: the value goes in as an array's one
    // element, whose brackets are taken off again.
    const QByteArray json = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return outsideText(json.mid(1).chopped(1));
}

QDebug operator<<(QDebug dbg, const Ex &ex)
{
    // Puts the caller's stream settings back on return, as noquote below changes them.
    QDebugStateSaver saver(dbg);
    dbg.resetFormat();
    dbg << ex.file() << ex.line() << "code(" << int(ex.error()) << ")" << ex.brief() << "\n";
    // Quoted output would escape the quotes and line breaks of the indented JSON.
    dbg.noquote() << ex.attached() << "\n";
    return dbg;
}

// The attachment travels as JSON text, not as a nested object, and Qt::TextDate keeps whole
// seconds only.
QJsonObject exToJson(const Ex &ex)
{
    return QJsonObject{
        {QStringLiteral("error"), int(ex.error())},
        {QStringLiteral("brief"), ex.brief()},
        {QStringLiteral("attached"), ex.attached()},
        {QStringLiteral("time"), ex.time().toString(Qt::TextDate)},
        {QStringLiteral("file"), ex.file()},
        {QStringLiteral("code"), ex.code()},
        {QStringLiteral("line"), ex.line()},
    };
}

Ex exFromJson(const QJsonObject &json)
{
    const QJsonDocument attached =
        QJsonDocument::fromJson(json.value(QStringLiteral("attached")).toString().toUtf8());
    return Ex(Exx::EX_ERROR(json.value(QStringLiteral("error")).toInt(0)),
              json.value(QStringLiteral("code")).toString(), json.value(QStringLiteral("brief")).toString(),
              attached.isObject() ? attached.object() : QJsonObject(),
              QDateTime::fromString(json.value(QStringLiteral("time")).toString(), Qt::TextDate),
              json.value(QStringLiteral("file")).toString(), json.value(QStringLiteral("line")).toInt(0));
}

Ex exMake(Exx::EX_ERROR error, const QString &brief, const QJsonObject &attached, const char *file, int line)
{
    return Ex(error, Exx::codeName(error), brief, attached, QDateTime::currentDateTime(),
              QFileInfo(QString::fromUtf8(file)).fileName(), line);
}

void exThrow(Exx::EX_ERROR error, const QString &brief, const QJsonObject &attached, const char *file,
             int line, const char *function)
{
    const Ex ex = exMake(error, brief, attached, file, line);
    // The logger is built by hand so that the entry names the throw site instead of this function.
    QMessageLogger(file, line, function, lcX().categoryName()).critical(lcX) << ex;
    throw ex;
}

EntryRaiiObject_dyn::EntryRaiiObject_dyn(const QString &text) : m_text(text)
{
    qCDebug(lcX) << "Entered into:" << m_text;
}

EntryRaiiObject_dyn::~EntryRaiiObject_dyn()
{
    qCDebug(lcX) << "Exited from:" << m_text;
}
