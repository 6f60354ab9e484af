/*
 * Writes a prepared document to PDF or image files. PDF pages go through QPdfWriter without their
 * backgrounds. The finished file is then reopened, and an incremental update is appended that
 * carries a full document information dictionary. Image export takes its format from the options
 * or the path suffix, turns each requested page into an image with pageImage, and writes it with
 * QImageWriter or, for GIF, WriteGif. Failures return false or an empty list, with a message in
 * the optional error string.
 */
#include "printing/report/ReportExport.h"

#include "printing/report/ReportDocument.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QTimeZone>

namespace qelvo::report {

namespace {

QByteArray pdfString(const QString &s)
{
    bool plain = true;
    for (QChar c : s)
        if (c.unicode() < 0x20 || c.unicode() > 0x7e)
            plain = false;
    if (plain) {
        QByteArray out = "(";
        for (QChar c : s) {
            if (c == u'(' || c == u')' || c == u'\\')
                out += '\\';
            out += char(c.unicode());
        }
        return out + ')';
    }
    // UTF-16BE with a byte order mark, as hex.
    QByteArray utf16 = "\xFE\xFF";
    for (QChar c : s) {
        utf16 += char(c.unicode() >> 8);
        utf16 += char(c.unicode() & 0xff);
    }
    return '<' + utf16.toHex().toUpper() + '>';
}

// Produces the PDF date form D:YYYYMMDDHHmmSS, followed by Z for UTC or by the offset. At UTC+8
// the offset is written as +08'00'.
QByteArray pdfDate(const QDateTime &dt)
{
    const int offset = dt.offsetFromUtc();
    QByteArray out = "(D:" + dt.toString(QStringLiteral("yyyyMMddHHmmss")).toLatin1();
    if (offset == 0) {
        out += 'Z';
    } else {
        const int m = qAbs(offset) / 60;
        out += offset > 0 ? '+' : '-';
        out += QByteArray::number(m / 60).rightJustified(2, '0') + '\''
            + QByteArray::number(m % 60).rightJustified(2, '0') + '\'';
    }
    return out + ')';
}

// Appends an incremental update that gives the file a complete document information
// dictionary; the writer of this Qt version stores only the title and the creator.
bool appendInfoUpdate(const QString &path, const PdfExportOptions &o, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    // Only the tail holds the trailer; reading just that keeps large files cheap.
    const qint64 size = file.size();
    const QByteArray header = file.read(8);
    // Takes the last 4096 bytes, or the whole file when it is smaller. Both keywords must lie
    // within that range, and trailer must come before startxref.
    file.seek(qMax<qint64>(0, size - 4096));
    const QByteArray tail = file.read(4096);
    const qsizetype trailerAt = tail.lastIndexOf("trailer");
    const qsizetype startxrefAt = tail.lastIndexOf("startxref");
    if (trailerAt < 0 || startxrefAt < trailerAt) {
        if (error)
            *error = QStringLiteral("PDF 文件结构不完整");
        return false;
    }
    const QByteArray trailer = tail.mid(trailerAt, startxrefAt - trailerAt);
    // The text after the 9-character "startxref" holds the offset of the current cross-reference
    // table. It becomes /Prev, and 0 or text that is not a number fails the check below.
    const QByteArray afterStartxref = tail.mid(startxrefAt + 9).trimmed();
    const qlonglong prev = afterStartxref.left(afterStartxref.indexOf('\n')).trimmed().toLongLong();
    const QString trailerText = QString::fromLatin1(trailer);
    const auto sizeMatch = QRegularExpression(QStringLiteral("/Size\\s+(\\d+)")).match(trailerText);
    const auto rootMatch = QRegularExpression(QStringLiteral("/Root\\s+(\\d+\\s+\\d+\\s+R)")).match(trailerText);
    const auto idMatch = QRegularExpression(QStringLiteral("/ID\\s*(\\[[^\\]]*\\])")).match(trailerText);
    if (!sizeMatch.hasMatch() || !rootMatch.hasMatch() || prev <= 0) {
        if (error)
            *error = QStringLiteral("PDF 文件的 trailer 无法识别");
        return false;
    }
    // Existing objects are numbered below /Size, so the new info object takes that number and the
    // new /Size is one higher.
    const int objectNumber = sizeMatch.captured(1).toInt();

    const QDateTime now = QDateTime::currentDateTime();
    QByteArray update = "\n";
    // The object starts after the leading newline. Its byte offset goes into the new
    // cross-reference entry.
    const qint64 objectOffset = size + update.size();
    update += QByteArray::number(objectNumber) + " 0 obj\n<<\n";
    update += "/Title " + pdfString(o.title) + "\n";
    update += "/Author " + pdfString(o.author) + "\n";
    update += "/Subject " + pdfString(o.subject) + "\n";
    update += "/Creator " + pdfString(o.creator) + "\n";
    update += "/Producer " + pdfString(o.producer) + "\n";
    update += "/CreationDate " + pdfDate(now) + "\n";
    update += "/ModDate " + pdfDate(now) + "\n";
    update += ">>\nendobj\n";
    const qint64 xrefOffset = size + update.size();
    update += "xref\n" + QByteArray::number(objectNumber) + " 1\n";
    // A cross-reference entry is exactly 20 bytes: a 10-digit offset, a 5-digit generation, n,
    // then a space and a newline.
    update += QByteArray::number(objectOffset).rightJustified(10, '0') + " 00000 n \n";
    update += "trailer\n<<\n/Size " + QByteArray::number(objectNumber + 1) + "\n";
    update += "/Root " + rootMatch.captured(1).toLatin1() + "\n";
    update += "/Info " + QByteArray::number(objectNumber) + " 0 R\n";
    // The file identifier is copied over so the updated file keeps it.
    if (idMatch.hasMatch())
        update += "/ID " + idMatch.captured(1).toLatin1() + "\n";
    update += "/Prev " + QByteArray::number(prev) + "\n>>\n";
    update += "startxref\n" + QByteArray::number(xrefOffset) + "\n%%EOF\n";

    // A 1.6 file is a valid 1.7 file; the header says what readers may expect.
    if (header == "%PDF-1.6") {
        file.seek(0);
        file.write("%PDF-1.7");
    }
    file.seek(size);
    if (file.write(update) != update.size()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

} // namespace

bool ExportPdf(const ReportDocument &document, const QString &path, const PdfExportOptions &options, QString *error)
{
    if (document.isEmpty()) {
        if (error)
            *error = QStringLiteral("没有可导出的页面");
        return false;
    }
    {
        QPdfWriter writer(path);
        writer.setResolution(qMax(300, options.resolution));
        writer.setPdfVersion(QPagedPaintDevice::PdfVersion_1_6);
        writer.setTitle(options.title);
        writer.setCreator(options.creator);
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        writer.setPageSize(document.pages[0].pageSize());
        QPainter painter;
        if (!painter.begin(&writer)) {
            if (error)
                *error = QStringLiteral("无法写入 PDF 文件“%1”").arg(path);
            return false;
        }
        for (int i = 0; i < document.pageCount(); ++i) {
            if (i > 0) {
                // The new size is set before newPage so that the new page takes it. It is set only
                // when it differs from the previous page's size.
                if (document.pages[i].sizeMm != document.pages[i - 1].sizeMm)
                    writer.setPageSize(document.pages[i].pageSize());
                writer.newPage();
            }
            document.renderPage(&painter, i, false);
        }
        painter.end();
    }
    // The painter's end result is not checked, so a missing or empty file is what signals a failed
    // write.
    if (!QFileInfo(path).isFile() || QFileInfo(path).size() == 0) {
        if (error)
            *error = QStringLiteral("无法写入 PDF 文件“%1”").arg(path);
        return false;
    }
    QString why;
    if (!appendInfoUpdate(path, options, &why)) {
        if (error)
            *error = QStringLiteral("PDF 文件“%1”的文档信息无法写入：%2").arg(path, why);
        return false;
    }
    return true;
}

QStringList ImageExportFormats()
{
    return {QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("bmp"), QStringLiteral("tiff"),
            QStringLiteral("gif")};
}

namespace {

QString normalisedFormat(const QString &format)
{
    const QString f = format.toLower();
    if (f == u"jpeg")
        return QStringLiteral("jpg");
    if (f == u"tif")
        return QStringLiteral("tiff");
    return f;
}

bool writeImage(const QImage &image, const QString &path, const QString &format, int quality, QString *error)
{
    if (format == u"gif") {
        if (WriteGif(image, path))
            return true;
        if (error)
            *error = QStringLiteral("无法写入图片文件“%1”").arg(path);
        return false;
    }
    QImageWriter writer(path, format.toLatin1());
    if (format == u"jpg")
        writer.setQuality(quality);
    if (format == u"tiff")
        writer.setCompression(1);
    if (!writer.write(image)) {
        if (error)
            *error = QStringLiteral("无法写入图片文件“%1”：%2").arg(path, writer.errorString());
        return false;
    }
    return true;
}

} // namespace

QStringList ExportImages(const ReportDocument &document, const QString &path, int pageIndex,
                         const ImageExportOptions &options, QString *error)
{
    const QFileInfo info(path);
    // An explicit format takes priority over the suffix, and jpeg and tif are folded into jpg and
    // tiff.
    const QString format = normalisedFormat(options.format.isEmpty() ? info.suffix() : options.format);
    if (!ImageExportFormats().contains(format)) {
        if (error)
            *error = QStringLiteral("不支持的图片格式“%1”").arg(format);
        return {};
    }
    // A pageIndex of −1 selects every page. Any other value must name an existing page.
    if (document.isEmpty() || pageIndex < -1 || pageIndex >= document.pageCount()) {
        if (error)
            *error = QStringLiteral("没有可导出的页面");
        return {};
    }
    QList<int> indexes;
    if (pageIndex >= 0)
        indexes << pageIndex;
    else
        for (int i = 0; i < document.pageCount(); ++i)
            indexes << i;

    QStringList written;
    for (int i : indexes) {
        QString target = path;
        // Numbered names are used only when several pages are written. For example, out/bill.png
        // becomes out/bill_1.png, out/bill_2.png and so on.
        if (indexes.size() > 1) {
            const QString suffix = info.suffix().isEmpty() ? QString() : u'.' + info.suffix();
            target = info.dir().filePath(info.completeBaseName() + u'_' + QString::number(i + 1) + suffix);
        }
        const QImage image = document.pageImage(i, options.dpi, false);
        if (image.isNull()) {
            if (error)
                *error = QStringLiteral("第 %1 页无法生成图片").arg(i + 1);
            return {};
        }
        // Export stops at the first failure and returns an empty list, even though files written
        // before it remain on disk.
        if (!writeImage(image, target, format, options.quality, error))
            return {};
        written << target;
    }
    return written;
}

} // namespace qelvo::report
