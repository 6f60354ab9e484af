#pragma once

#include <QString>
#include <QStringList>

namespace qelvo {

// An ordinary INI text file: "[Section]" lines, "Key=Value" lines. Section and key
// names compare without regard to letter case; unknown lines are kept as they are.
class IniFile
{
public:
    explicit IniFile(const QString &path);

    QString path() const { return m_path; }

    // A missing key, or a value that is not a whole number, gives the default.
    int readInt(const QString &section, const QString &key, int defaultValue) const;
    QString readString(const QString &section, const QString &key, const QString &defaultValue = {}) const;

    // Writes the file at once (atomically); returns false when it cannot be written.
    bool writeInt(const QString &section, const QString &key, int value);
    bool writeString(const QString &section, const QString &key, const QString &value);

private:
    void load();
    int findSection(const QString &section) const;
    int findKey(int sectionLine, const QString &key) const;
    bool save() const;

    QString m_path;
    QStringList m_lines;
};

// config.ini in the data folder.
QString ConfigIniPath();

} // namespace qelvo
