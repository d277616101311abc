/*
 * Turns labels into file names and back, byte by byte in UTF-8, and builds the full path from the
 * encoded name.
 */
#include "LabelFile.h"

#include <QDir>
#include <QFileInfo>

namespace {

const QString suffix = QStringLiteral(".json");

bool unsafe(unsigned char byte)
{
    // '%' is refused too: a literal one becomes %25, so decoding in label() gives it back.
    static const QByteArray refused("%/\\:*?\"<>|");
    return byte < 0x20 || byte == 0x7F || refused.contains(char(byte));
}

} // namespace

QString LabelFile::fileName(const QString &label)
{
    QByteArray name;
    for (const char c : label.toUtf8()) {
        const auto byte = static_cast<unsigned char>(c);
        if (unsafe(byte))
            name += '%' + QByteArray::number(byte, 16).rightJustified(2, '0').toUpper();
        else
            name += c;
    }
    return QString::fromUtf8(name) + suffix;
}

QString LabelFile::label(const QString &fileName)
{
    QString name = fileName;
    if (name.endsWith(suffix))
        name.chop(suffix.size());
    return QString::fromUtf8(QByteArray::fromPercentEncoding(name.toUtf8()));
}

QString LabelFile::path(const QString &libraryFolder, const QString &label)
{
    // Cleaned because the check below compares plain strings: a ".." left from libraryFolder would
    // make every label come back empty.
    const QString tags = QDir::cleanPath(QDir(libraryFolder).absoluteFilePath(QStringLiteral("tags")));
    const QString file = QDir::cleanPath(tags + QLatin1Char('/') + fileName(label));
    if (QFileInfo(file).absolutePath() != tags)
        return QString();
    return file;
}
