/*
 * Keeps an INI file in memory as a list of text lines, read once by the constructor. A read finds
 * the first matching section header and then scans that section's lines for the key. Each write
 * edits the list and rewrites the whole file through QSaveFile. Lines that are neither headers nor
 * keys are kept word for word, so comments and order survive a write. Section and key names match
 * without regard to case, and the first match wins.
 */
#include "store/IniFile.h"

#include "store/ProgramFolder.h"

#include <QFile>
#include <QSaveFile>

namespace qelvo {

namespace {
// A trimmed line of two or more characters that starts with '[' and ends with ']' is a header. The
// name is the trimmed text between the brackets, so " [ Other ] " gives "Other" and "[]" gives an
// empty name.
bool isSectionLine(const QString &line, QString *name = nullptr)
{
    const QString t = line.trimmed();
    if (t.size() < 2 || !t.startsWith(QLatin1Char('[')) || !t.endsWith(QLatin1Char(']')))
        return false;
    if (name)
        *name = t.mid(1, t.size() - 2).trimmed();
    return true;
}
} // namespace

QString ConfigIniPath()
{
    return ProgramPath(QStringLiteral("config.ini"));
}

IniFile::IniFile(const QString &path)
    : m_path(path)
{
    load();
}

// An unreadable or missing file leaves the list empty, so every read gives its default and the
// first write creates the file.
void IniFile::load()
{
    m_lines.clear();
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    QByteArray bytes = file.readAll();
    // A UTF-8 byte order mark is dropped so that it cannot stick to the first header and stop it
    // from matching.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    const QString text = QString::fromUtf8(bytes);
    // Splitting on '\n' and then chopping one trailing '\r' accepts both LF and CRLF files; save
    // writes them back with LF only.
    m_lines = text.split(QLatin1Char('\n'));
    for (QString &line : m_lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    }
    // Trailing blank lines are dropped because save adds exactly one final newline; without this
    // the file would grow by a line on every write.
    while (!m_lines.isEmpty() && m_lines.last().isEmpty())
        m_lines.removeLast();
}

// A later section with the same name is never read or written, because the first header that
// matches wins.
int IniFile::findSection(const QString &section) const
{
    QString name;
    for (int i = 0; i < m_lines.size(); ++i) {
        if (isSectionLine(m_lines.at(i), &name) && name.compare(section, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

// The scan stops at the next header. A line counts as a key only with '=' after index 0, so "=x"
// and lines without '=' are skipped. The key is trimmed first, so " Port =21" matches "port".
int IniFile::findKey(int sectionLine, const QString &key) const
{
    for (int i = sectionLine + 1; i < m_lines.size(); ++i) {
        const QString &line = m_lines.at(i);
        if (isSectionLine(line))
            return -1;
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq > 0 && line.left(eq).trimmed().compare(key, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

QString IniFile::readString(const QString &section, const QString &key, const QString &defaultValue) const
{
    const int s = findSection(section);
    if (s < 0)
        return defaultValue;
    const int k = findKey(s, key);
    if (k < 0)
        return defaultValue;
    const QString &line = m_lines.at(k);
    // Everything after the first '=' is taken and trimmed, so "Path = a=b " gives "a=b".
    return line.mid(line.indexOf(QLatin1Char('=')) + 1).trimmed();
}

int IniFile::readInt(const QString &section, const QString &key, int defaultValue) const
{
    // A missing key gives a null string, which toInt rejects, so it ends on the default just as a
    // value like "12x" does.
    const QString text = readString(section, key, QString());
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok ? value : defaultValue;
}

bool IniFile::writeString(const QString &section, const QString &key, const QString &value)
{
    // Line breaks are flattened so that a value cannot add lines to the file: "a\r\nb" is stored
    // as "a b".
    QString clean = value;
    clean.remove(QLatin1Char('\r'));
    clean.replace(QLatin1Char('\n'), QLatin1Char(' '));
    const QString entry = key + QLatin1Char('=') + clean;
    int s = findSection(section);
    // A new section goes at the end of the file, with one blank line before it when the last line
    // is not blank.
    if (s < 0) {
        if (!m_lines.isEmpty() && !m_lines.last().trimmed().isEmpty())
            m_lines << QString();
        m_lines << QLatin1Char('[') + section + QLatin1Char(']') << entry;
        return save();
    }
    const int k = findKey(s, key);
    if (k >= 0) {
        m_lines[k] = entry;
    } else {
        // Walk to the next header or the end, then back over trailing blank lines so that the gap
        // above the next section stays below the new key. For example, with [A], x=1, "", [B] and
        // s=0, the walk reaches 3 and backs to 2, giving [A], x=1, y=2, "", [B].
        int insertAt = s + 1;
        while (insertAt < m_lines.size() && !isSectionLine(m_lines.at(insertAt)))
            ++insertAt;
        while (insertAt > s + 1 && m_lines.at(insertAt - 1).trimmed().isEmpty())
            --insertAt;
        m_lines.insert(insertAt, entry);
    }
    return save();
}

bool IniFile::writeInt(const QString &section, const QString &key, int value)
{
    return writeString(section, key, QString::number(value));
}

bool IniFile::save() const
{
    // QSaveFile writes to a temporary file, and commit replaces the target only when every write
    // succeeded, so a failed save leaves the old file in place.
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(m_lines.join(QLatin1Char('\n')).toUtf8());
    file.write("\n");
    return file.commit();
}

} // namespace qelvo
