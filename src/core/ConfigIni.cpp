/*
 * Keeps an INI file as raw bytes and indexes it by offset, so that a value is decoded only when
 * asked for and can be rewritten in place. The constructor loads the bytes and parse() walks them
 * with readLine(), recording where values lie and where groups end. text() and list() look up the
 * joined group and key, cut the raw bytes out of m_data and pass them to unescapedValue().
 * setText() edits a copy, saves it, and parses again, because the stored offsets hold only for the
 * exact bytes they were taken from.
 */
#include "ConfigIni.h"

#include "ConfigKeys.h"

#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>

namespace {

// Line ends count as blanks, which is how readLine() passes over empty lines before a line starts.
bool isBlank(char ch)
{
    return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\v' || ch == '\f';
}

// The characters readLine() must act on; all others it steps over. Its last branch takes whatever
// is left to be ";", so a character added here needs a branch of its own there.
bool isSpecial(char ch)
{
    return ch == '\\' || ch == '\n' || ch == '\r' || ch == '"' || ch == ';' || ch == '=';
}

// One logical line from pos on: a backslash before a line end, or a line end inside
// quotes, continues it; a ";" outside quotes ends it, and a line that starts with one
// is skipped whole. Gives the line's bounds and its first "=" outside quotes.
bool readLine(const QByteArray &data, qsizetype &pos, qsizetype &begin, qsizetype &end, qsizetype &equals)
{
    const qsizetype size = data.size();
    bool inQuotes = false;
    equals = -1;
    begin = pos;
    while (begin < size && isBlank(data.at(begin)))
        ++begin;
    qsizetype i = begin;
    while (i < size) {
        char ch = data.at(i);
        if (!isSpecial(ch)) {
            ++i;
            continue;
        }
        ++i;
        if (ch == '=') {
            if (!inQuotes && equals == -1)
                equals = i - 1;
        } else if (ch == '\n' || ch == '\r') {
            if (i == begin + 1) {
                ++begin;
            } else if (!inQuotes) {
                // Steps back so that end excludes the line break; the next call skips it as a
                // leading blank.
                --i;
                break;
            }
        } else if (ch == '\\') {
            // The character after a backslash is consumed unseen, so \" does not toggle the quotes
            // and \; starts no comment. A two-byte line end counts as one, or its second half
            // would end the line.
            if (i < size) {
                ch = data.at(i++);
                if (i < size) {
                    const char next = data.at(i);
                    if ((ch == '\n' && next == '\r') || (ch == '\r' && next == '\n'))
                        ++i;
                }
            }
        } else if (ch == '"') {
            inQuotes = !inQuotes;
        } else { // ';'
            if (i == begin + 1) {
                while (i < size && data.at(i) != '\n' && data.at(i) != '\r')
                    ++i;
                while (i < size && isBlank(data.at(i)))
                    ++i;
                begin = i;
            } else if (!inQuotes) {
                // Leaves pos on the ";", so the next call finds it at the start of its line and
                // skips the comment by the branch above.
                --i;
                break;
            }
        }
    }
    pos = i;
    end = i;
    return end > begin;
}

// Gives 0 to 15, or -1 for anything but a hex digit; callers use the sign as the test.
int hexValue(char ch)
{
    if (ch >= '0' && ch <= '9')
        return ch - '0';
    if (ch >= 'a' && ch <= 'f')
        return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F')
        return ch - 'A' + 10;
    return -1;
}

// Keys: "%XX" a byte, "%UXXXX" a UTF-16 unit, "\" a group separator.
QString unescapedKey(const QByteArray &raw)
{
    QString key;
    // Plain bytes gather here so that a multi-byte UTF-8 character is decoded whole. flush() must
    // run before an escape is appended to key, or the text before it would land after it.
    QByteArray bytes;
    const auto flush = [&] {
        key += QString::fromUtf8(bytes);
        bytes.clear();
    };
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const char ch = raw.at(i);
        if (ch == '\\') {
            bytes += '/';
        } else if (ch == '%' && i + 5 < raw.size() && raw.at(i + 1) == 'U') {
            int value = 0;
            bool ok = true;
            for (int k = 2; k < 6; ++k) {
                const int digit = hexValue(raw.at(i + k));
                ok = ok && digit >= 0;
                value = value * 16 + digit;
            }
            // A malformed %U keeps its "%" as text, and the characters after it are read again as
            // ordinary ones.
            if (!ok) {
                bytes += ch;
                continue;
            }
            flush();
            key += QChar(char16_t(value));
            i += 5;
        } else if (ch == '%' && i + 2 < raw.size() && hexValue(raw.at(i + 1)) >= 0 &&
                   hexValue(raw.at(i + 2)) >= 0) {
            flush();
            // The byte is taken as a code unit from 0 to 255, not as a piece of UTF-8: %E9 alone
            // gives U+00E9.
            key += QChar(char16_t(hexValue(raw.at(i + 1)) * 16 + hexValue(raw.at(i + 2))));
            i += 2;
        } else {
            bytes += ch;
        }
    }
    flush();
    return key;
}

// The value rules of the platform's INI reader; with split set, commas outside quotes
// separate list items, else they are text like any other character.
QStringList unescapedValue(const QByteArray &raw, bool split)
{
    static const char escapes[][2] = {{'a', '\a'}, {'b', '\b'},  {'f', '\f'}, {'n', '\n'},
                                      {'r', '\r'}, {'t', '\t'},  {'v', '\v'}, {'"', '"'},
                                      {'?', '?'},  {'\'', '\''}, {'\\', '\\'}};
    QStringList items;
    QString current;
    bool inQuotes = false;
    bool quoted = false;
    // Length of current that chopTrailing() may not cut into. It moves past each escape, so a
    // blank written as \t at the end of a value survives while plain blanks after it go.
    qsizetype chopLimit = 0;
    qsizetype i = 0;
    const qsizetype size = raw.size();
    const auto skipBlanks = [&] {
        while (i < size && (raw.at(i) == ' ' || raw.at(i) == '\t'))
            ++i;
        chopLimit = current.size();
    };
    const auto chopTrailing = [&] {
        // Once an item has had a quote, its end is left alone, so "a " keeps its blank; the blanks
        // after the closing quote were already passed by skipBlanks().
        if (quoted)
            return;
        qsizetype n = current.size();
        while (n > chopLimit &&
               (current.at(n - 1) == QLatin1Char(' ') || current.at(n - 1) == QLatin1Char('\t')))
            --n;
        current.truncate(n);
    };
    skipBlanks();
    while (i < size) {
        const char ch = raw.at(i);
        if (ch == '\\') {
            ++i;
            if (i >= size)
                break;
            const char code = raw.at(i++);
            bool known = false;
            for (const auto &escape : escapes) {
                if (code == escape[0]) {
                    current += QLatin1Char(escape[1]);
                    known = true;
                    break;
                }
            }
            // Takes as many hex digits as follow and keeps the low 16 bits: \x41 gives "A",
            // \x12345 gives 0x2345. An escape that matches no branch here vanishes, backslash and
            // character both.
            if (!known && code == 'x') {
                int value = 0;
                while (i < size && hexValue(raw.at(i)) >= 0)
                    value = (value * 16 + hexValue(raw.at(i++))) & 0xffff;
                current += QChar(char16_t(value));
            } else if (!known && code >= '0' && code <= '7') {
                // Octal works the same way: \101 goes 1, 8, 65, which is "A".
                int value = code - '0';
                while (i < size && raw.at(i) >= '0' && raw.at(i) <= '7')
                    value = (value * 8 + (raw.at(i++) - '0')) & 0xffff;
                current += QChar(char16_t(value));
            } else if (!known && (code == '\n' || code == '\r')) {
                // A continued line: the break itself is no part of the value.
                if (i < size && (raw.at(i) == '\n' || raw.at(i) == '\r') && raw.at(i) != code)
                    ++i;
            }
            chopLimit = current.size();
        } else if (ch == '"') {
            ++i;
            quoted = true;
            inQuotes = !inQuotes;
            if (!inQuotes)
                skipBlanks();
        } else if (ch == ',' && split && !inQuotes) {
            chopTrailing();
            items << current;
            current.clear();
            quoted = false;
            ++i;
            // Also sets chopLimit back to 0 for the emptied current; the old item's limit would
            // otherwise shield blanks in the new one. So "a , b" splits into "a" and "b".
            skipBlanks();
        } else {
            // The first character is taken unchecked, which lets a comma inside quotes through as
            // text and ensures progress. The run stops only at ASCII characters, so it cannot cut
            // a UTF-8 sequence in two.
            qsizetype j = i + 1;
            while (j < size && raw.at(j) != '\\' && raw.at(j) != '"' && !(split && raw.at(j) == ','))
                ++j;
            current += QString::fromUtf8(raw.mid(i, j - i));
            i = j;
        }
    }
    chopTrailing();
    items << current;
    return items;
}

// A value as a line of the file: plain when that reads back the same, else quoted.
QByteArray escapedValue(const QString &value)
{
    // Outer blanks would be trimmed on reading, ";" would start a comment and "," would split a
    // list, so such values need quotes: a;b is written as "a;b". Line breaks become escapes, which
    // keeps the value on one line.
    const bool plain = !value.isEmpty() && value.trimmed() == value &&
                       !value.contains(QRegularExpression(QStringLiteral("[;,\"\\\\=\\x00-\\x1f]"))) &&
                       !value.startsWith(QLatin1Char('@'));
    if (plain || value.isEmpty())
        return value.toUtf8();
    QByteArray out = "\"";
    for (const char ch : value.toUtf8()) {
        switch (ch) {
        case '\\':
            out += "\\\\";
            break;
        case '"':
            out += "\\\"";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            out += ch;
        }
    }
    return out + '"';
}

} // namespace

// A file that cannot be opened leaves m_data empty, so lookups give their defaults; the name is
// kept for setText() to write to.
ConfigIni::ConfigIni(const QString &fileName) : m_fileName(fileName)
{
    QFile file(fileName);
    if (file.open(QIODevice::ReadOnly))
        m_data = file.readAll();
    parse();
}

// A top-level key "net/port" and the key "port" in group "net" give the same string, and so name
// the same entry.
QString ConfigIni::fullKey(const QString &group, const QString &key)
{
    return group.isEmpty() ? key : group + QLatin1Char('/') + key;
}

void ConfigIni::parse()
{
    m_entries.clear();
    m_groupKeys.clear();
    m_groupEnds.clear();
    QString group;
    qsizetype pos = 0;
    qsizetype begin = 0;
    qsizetype end = 0;
    qsizetype equals = -1;
    while (pos < m_data.size()) {
        if (!readLine(m_data, pos, begin, end, equals))
            continue;
        // Searches from end to the line break, past any inline comment, so that a line added here
        // by setText() does not split the comment off.
        const qsizetype lineEnd = [&] {
            const qsizetype eol = m_data.indexOf('\n', end);
            return eol < 0 ? m_data.size() : eol;
        }();
        if (m_data.at(begin) == '[') {
            qsizetype close = m_data.indexOf(']', begin);
            // The search runs over all the data, so a "]" from a later line must be refused; an
            // unclosed header takes the rest of its own line as name.
            if (close < 0 || close > end)
                close = end;
            group = unescapedKey(m_data.mid(begin + 1, close - begin - 1).trimmed());
            // [General] is the top level, so a group really called that is written [%General] and
            // loses only its "%" here.
            if (group.compare(QLatin1String("General"), Qt::CaseInsensitive) == 0)
                group.clear();
            else if (group.compare(QLatin1String("%General"), Qt::CaseInsensitive) == 0)
                group = group.mid(1);
            m_groupEnds.insert(group, lineEnd);
            continue;
        }
        if (equals < 0)
            continue;
        const QString key = unescapedKey(m_data.mid(begin, equals - begin).trimmed());
        if (key.isEmpty())
            continue;
        const QString full = fullKey(group, key);
        // Must come before the insert below, which would make every key look already listed. The
        // insert replaces an earlier entry, so a repeated key keeps its first place in the list
        // but its last value.
        if (!m_entries.contains(full) && !key.contains(QLatin1Char('/')))
            m_groupKeys[group].append(key);
        m_entries.insert(full, Entry{equals + 1, end});
        m_groupEnds.insert(group, lineEnd);
    }
}

// The key is noted even when the file lacks it.
bool ConfigIni::contains(const QString &group, const QString &key) const
{
    ConfigKeys::noteAsked(group, key);
    return m_entries.contains(fullKey(group, key));
}

QStringList ConfigIni::keys(const QString &group) const
{
    ConfigKeys::noteAsked(group, QStringLiteral("*"));
    return m_groupKeys.value(group);
}

QString ConfigIni::unescapedText(const QByteArray &raw)
{
    // Without splitting there is exactly one item, even for empty input.
    QString text = unescapedValue(raw, false).value(0);
    // "@@" is how the platform writes a text that starts with "@".
    if (text.startsWith(QLatin1String("@@")))
        text.remove(0, 1);
    return text;
}

QStringList ConfigIni::unescapedList(const QByteArray &raw)
{
    const QStringList items = unescapedValue(raw, true);
    // An empty value comes back as one empty item, which here means no items; "a," still gives
    // two, the second empty.
    if (items.size() == 1 && items.at(0).isEmpty())
        return {};
    return items;
}

QString ConfigIni::text(const QString &group, const QString &key, const QString &def) const
{
    ConfigKeys::noteAsked(group, key);
    const auto it = m_entries.constFind(fullKey(group, key));
    // The default stands in for a missing key only; a key present with an empty value gives an
    // empty text.
    if (it == m_entries.cend())
        return def;
    return unescapedText(m_data.mid(it->valueBegin, it->valueEnd - it->valueBegin));
}

QStringList ConfigIni::list(const QString &group, const QString &key, const QStringList &def) const
{
    ConfigKeys::noteAsked(group, key);
    const auto it = m_entries.constFind(fullKey(group, key));
    if (it == m_entries.cend())
        return def;
    return unescapedList(m_data.mid(it->valueBegin, it->valueEnd - it->valueBegin));
}

bool ConfigIni::setText(const QString &group, const QString &key, const QString &value)
{
    // Work goes on in a copy, so a failed save leaves m_data and its offsets as they were.
    QByteArray data = m_data;
    const QByteArray escaped = escapedValue(value);
    const auto it = m_entries.constFind(fullKey(group, key));
    if (it != m_entries.cend()) {
        // Only the value; the blanks around it and a comment after it stay.
        qsizetype begin = it->valueBegin;
        qsizetype end = it->valueEnd;
        while (begin < end && (data.at(begin) == ' ' || data.at(begin) == '\t'))
            ++begin;
        while (end > begin && (data.at(end - 1) == ' ' || data.at(end - 1) == '\t'))
            --end;
        // With "port = 80 ; note", setting 81 gives "port = 81 ; note".
        data.replace(begin, end - begin, escaped);
    } else {
        const QByteArray line = key.toUtf8() + '=' + escaped;
        if (m_groupEnds.contains(group)) {
            // The offset is that of the group's last line break or the end of the data, so the new
            // line brings its own break in front and works in both cases.
            data.insert(m_groupEnds.value(group), '\n' + line);
        } else if (group.isEmpty()) {
            // The top level has no lines yet, and the key must precede the first header or it
            // would fall into that group.
            data.prepend(line + '\n');
        } else {
            // Without this, the header would run on from an unfinished last line.
            if (!data.isEmpty() && !data.endsWith('\n'))
                data += '\n';
            data += '[' + group.toUtf8() + "]\n" + line + '\n';
        }
    }
    // QSaveFile replaces the target only at commit(), so a failure before that leaves the old file
    // whole.
    QSaveFile file(m_fileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit())
        return false;
    m_data = data;
    parse();
    return true;
}
