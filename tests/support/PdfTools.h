#pragma once

#include <QString>
#include <QStringList>

// Reading back printed output with the poppler tools.
namespace qelvo::test {

// Standard output of a program (empty when it does not finish within a minute).
QString RunTool(const QString &program, const QStringList &args, QString *errorOutput = nullptr);
// pdftotext -layout of the whole file, or of one page (from 1).
QString PdfText(const QString &path, int page = 0);
QString PdfInfo(const QString &path, const QStringList &extra = {});
int PdfPages(const QString &path); // -1 when unreadable
// "WxH" in points, rounded, for each page.
QStringList PdfPageSizes(const QString &path);
// Raster images placed in the file (a background picture would be one); -1 when unreadable.
int PdfImageCount(const QString &path);

} // namespace qelvo::test
