#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

// The one reader of config.ini. It reads the INI rules the platform's settings class
// reads ("[group]" sections, "[General]" for the top level, ";" comments, double
// quotes, backslash escapes and continued lines, %-escaped keys), with one difference:
// a text value keeps its commas and the blanks after them exactly as written, where
// the platform would turn it into a list. A key written more than once takes its last
// value. A group "" is the top level.
class ConfigIni {
public:
    explicit ConfigIni(const QString &fileName);

    QString fileName() const { return m_fileName; }
    bool contains(const QString &group, const QString &key) const;
    // The keys of a group, subgroups left out, in the order they first appear in the file.
    QStringList keys(const QString &group) const;
    // The value as text: quotes removed, escapes resolved, continued lines joined,
    // blanks around it and an inline comment dropped; commas kept.
    QString text(const QString &group, const QString &key, const QString &def = QString()) const;
    // The value split at its commas outside quotes, each part without the blanks around
    // it; an empty value is an empty list.
    QStringList list(const QString &group, const QString &key, const QStringList &def) const;

    // Writes value as the key's text, changing only that key's line (or adding one to
    // its group); every other line of the file, comments included, stays as written.
    // False when the file cannot be written.
    bool setText(const QString &group, const QString &key, const QString &value);

    // The INI value rules on one value's bytes, as text and as list.
    static QString unescapedText(const QByteArray &raw);
    static QStringList unescapedList(const QByteArray &raw);

private:
    struct Entry {
        qsizetype valueBegin = 0; // byte offsets of the value in m_data
        qsizetype valueEnd = 0;
    };
    void parse();
    static QString fullKey(const QString &group, const QString &key);

    QString m_fileName;
    QByteArray m_data;
    QHash<QString, Entry> m_entries;
    QHash<QString, QStringList> m_groupKeys;
    // Where a line for a new key of the group goes: after the group's last line.
    QHash<QString, qsizetype> m_groupEnds;
};
