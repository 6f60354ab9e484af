#pragma once

#include <QString>
#include <QStringList>

class QIODevice;
class QImage;

namespace qelvo::report {

class ReportDocument;

struct PdfExportOptions
{
    int resolution = 600;
    QString title = QStringLiteral("Qelvo");
    QString author = QStringLiteral("Qelvo");
    QString creator = QStringLiteral("Qelvo");
    QString producer = QStringLiteral("Qelvo");
    QString subject = QStringLiteral("Qelvo PDF export");
};

// One PDF page per prepared page, each with its own paper size; fonts embedded as subsets;
// background pictures left out.
bool ExportPdf(const ReportDocument &document, const QString &path,
               const PdfExportOptions &options = PdfExportOptions(), QString *error = nullptr);

struct ImageExportOptions
{
    double dpi = 150.0;
    int quality = 95; // JPEG
    QString format; // "png", "jpg", "bmp", "tiff", "gif"; empty: from the file suffix
};

// The image formats export offers, as file suffixes.
QStringList ImageExportFormats();

// One page to one file; pageIndex -1 writes every page: a single page goes to path itself,
// several to "name_1.ext", "name_2.ext", ... beside it. Returns the files written (empty on
// failure, with error set).
QStringList ExportImages(const ReportDocument &document, const QString &path, int pageIndex = -1,
                         const ImageExportOptions &options = ImageExportOptions(), QString *error = nullptr);

// A GIF89a file of the image (reduced to a palette of at most 256 colours).
bool WriteGif(const QImage &image, QIODevice *device);
bool WriteGif(const QImage &image, const QString &path);

} // namespace qelvo::report
