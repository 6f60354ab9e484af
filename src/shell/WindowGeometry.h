#pragma once

#include <QByteArray>
#include <QString>

namespace qelvo {

// The main window's size and position as each operator left it: config.ini, section
// [MainWindow], one key per operator (the name hex-encoded, so any name makes a valid key).
// Machine-bound like every config.ini value: another desk's screen may differ.
QByteArray LoadWindowGeometry(const QString &operatorName);
bool SaveWindowGeometry(const QString &operatorName, const QByteArray &geometry);

} // namespace qelvo
