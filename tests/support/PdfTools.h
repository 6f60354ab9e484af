#pragma once

#include <QList>
#include <QRectF>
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
// A word as pdftotext -bbox places it: its text and where its glyphs are drawn, in mm from
// the page's top-left corner. Text cut off by a clip still counts with its full extent.
struct PdfWord
{
    QString text;
    QRectF rectMm;
};
QList<PdfWord> PdfWords(const QString &path, int page);

// Raster images placed in the file (a background picture would be one); -1 when unreadable.
int PdfImageCount(const QString &path);

} // namespace qelvo::test
