/*
 * Wraps the poppler command-line tools so tests can read a printed PDF back: each helper runs a
 * tool through RunTool and parses its standard output with regular expressions. PdfPageSizes calls
 * PdfPages first to learn the page range, and PdfWords converts pdftotext's -bbox coordinates from
 * points to millimetres.
 */
#include "PdfTools.h"

#include <QProcess>
#include <QRegularExpression>

namespace qelvo::test {

QString RunTool(const QString &program, const QStringList &args, QString *errorOutput)
{
    QProcess p;
    p.start(program, args);
    // On a timeout the output is dropped and an empty string is returned; the QProcess destructor
    // then ends the program.
    if (!p.waitForFinished(60000))
        return QString();
    if (errorOutput)
        *errorOutput = QString::fromUtf8(p.readAllStandardError());
    return QString::fromUtf8(p.readAllStandardOutput());
}

QString PdfText(const QString &path, int page)
{
    QStringList args{QStringLiteral("-layout")};
    // A page of 0 or less means the whole file; otherwise -f and -l both name that one page.
    if (page > 0)
        args << QStringLiteral("-f") << QString::number(page) << QStringLiteral("-l") << QString::number(page);
    // The output file "-" sends the text to standard output.
    return RunTool(QStringLiteral("pdftotext"), args << path << QStringLiteral("-"));
}

QString PdfInfo(const QString &path, const QStringList &extra)
{
    return RunTool(QStringLiteral("pdfinfo"), QStringList(extra) << path);
}

int PdfPages(const QString &path)
{
    const auto m = QRegularExpression(QStringLiteral("^Pages:\\s+(\\d+)"), QRegularExpression::MultilineOption)
                       .match(PdfInfo(path));
    // When there is no "Pages:" line, including when the tool failed and printed nothing, the
    // result is -1.
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

QStringList PdfPageSizes(const QString &path)
{
    const int n = PdfPages(path);
    const QString info
        = PdfInfo(path, {QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"), QString::number(n)});
    QStringList sizes;
    auto it = QRegularExpression(QStringLiteral("Page\\s+\\d+ size:\\s+([\\d.]+) x ([\\d.]+) pts")).globalMatch(info);
    while (it.hasNext()) {
        const auto m = it.next();
        // Example: a page of 595.28 x 841.89 pts gives "595x842".
        sizes << QStringLiteral("%1x%2").arg(qRound(m.captured(1).toDouble())).arg(qRound(m.captured(2).toDouble()));
    }
    return sizes;
}

QList<PdfWord> PdfWords(const QString &path, int page)
{
    const QString html = RunTool(QStringLiteral("pdftotext"),
                                 {QStringLiteral("-bbox"), QStringLiteral("-f"), QString::number(page),
                                  QStringLiteral("-l"), QString::number(page), path, QStringLiteral("-")});
    static const QRegularExpression word(QStringLiteral(
        "<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" yMax=\"([\\d.]+)\">([^<]*)</word>"));
    // 25.4 mm per inch divided by 72 points per inch, so 72 pt becomes 25.4 mm.
    const double mm = 25.4 / 72;
    QList<PdfWord> words;
    auto it = word.globalMatch(html);
    while (it.hasNext()) {
        const auto m = it.next();
        QString text = m.captured(5);
        // &amp; is replaced last so that text such as &amp;lt; becomes &lt; and not <.
        text.replace(QStringLiteral("&lt;"), QStringLiteral("<"))
            .replace(QStringLiteral("&gt;"), QStringLiteral(">"))
            .replace(QStringLiteral("&quot;"), QStringLiteral("\""))
            .replace(QStringLiteral("&amp;"), QStringLiteral("&"));
        words.append({text,
                      QRectF(QPointF(m.captured(1).toDouble() * mm, m.captured(2).toDouble() * mm),
                             QPointF(m.captured(3).toDouble() * mm, m.captured(4).toDouble() * mm))});
    }
    return words;
}

int PdfImageCount(const QString &path)
{
    const QStringList lines
        = RunTool(QStringLiteral("pdfimages"), {QStringLiteral("-list"), path}).split(u'\n', Qt::SkipEmptyParts);
    // Two header lines come before the rows, so fewer than two lines means the tool gave nothing
    // usable; exactly two lines gives 0.
    return lines.size() < 2 ? -1 : int(lines.size()) - 2; // two header lines
}

} // namespace qelvo::test
