/*
 * Keeps each operator's main-window geometry as Base64 text in config.ini under [MainWindow],
 * keyed by the operator name's UTF-8 bytes in hex: "ab" gives Geometry_6162.
 */
#include "shell/WindowGeometry.h"

#include "store/IniFile.h"

namespace qelvo {

namespace {

const QString kSection = QStringLiteral("MainWindow");

QString keyFor(const QString &operatorName)
{
    return QStringLiteral("Geometry_") + QString::fromLatin1(operatorName.toUtf8().toHex());
}

} // namespace

QByteArray LoadWindowGeometry(const QString &operatorName)
{
    const QString value = IniFile(ConfigIniPath()).readString(kSection, keyFor(operatorName));
    // An empty value decodes to an empty array, which callers take as nothing saved.
    return QByteArray::fromBase64(value.toLatin1());
}

bool SaveWindowGeometry(const QString &operatorName, const QByteArray &geometry)
{
    return IniFile(ConfigIniPath())
        .writeString(kSection, keyFor(operatorName), QString::fromLatin1(geometry.toBase64()));
}

} // namespace qelvo
