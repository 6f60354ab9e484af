// Writes the three import template workbooks into the folder given as the only argument.
// Run at build time, so the headers always match the fields the import offers.

#include "imports/Importer.h"

#include <QDir>
#include <QFile>
#include <QString>

#include <xlsxwriter.h>

#include <cstdio>

using namespace qelvo;

namespace {

// One example per kind, so the operator sees what goes where. It is shown as a note on each
// column's header, never as a row: a row would be imported with the operator's own data.
QStringList exampleRow(ImportKind kind)
{
    switch (kind) {
    case ImportKind::Rooms:
        return {QStringLiteral("101"),   QStringLiteral("标准间"), QStringLiteral("标准间"), QStringLiteral("1楼"),
                QStringLiteral("间/夜"), QStringLiteral("168"),    QStringLiteral("")};
    case ImportKind::Customers:
        return {QStringLiteral("0001"),
                QStringLiteral("某某商贸有限公司"),
                QStringLiteral(""),
                QStringLiteral("张三"),
                QStringLiteral("13800000000"),
                QStringLiteral(""),
                QStringLiteral(""),
                QStringLiteral("")};
    case ImportKind::PaymentMethods: return {QStringLiteral("现金"), QStringLiteral("XJ")};
    }
    return {};
}

bool writeTemplate(const QString &folder, ImportKind kind)
{
    const QString path = folder + QLatin1Char('/') + ImportTemplateName(kind);
    const QByteArray name = QFile::encodeName(path);
    lxw_workbook *wb = workbook_new(name.constData());
    if (!wb)
        return false;
    lxw_worksheet *sheet = workbook_add_worksheet(wb, "Sheet1");
    lxw_format *header = workbook_add_format(wb);
    format_set_bold(header);
    format_set_bg_color(header, 0xD9D9D9);
    format_set_border(header, LXW_BORDER_THIN);
    format_set_align(header, LXW_ALIGN_CENTER);
    lxw_format *text = workbook_add_format(wb);
    format_set_num_format(text, "@"); // codes such as "0001" keep their zeros

    const QList<ImportField> fields = ImportFields(kind);
    const QStringList example = exampleRow(kind);
    for (int c = 0; c < fields.size(); ++c) {
        const lxw_col_t col = lxw_col_t(c);
        const bool number = fields.at(c).column == QLatin1String("price");
        worksheet_set_column(sheet, col, col, fields.at(c).bareCaption().size() > 3 ? 18 : 14, number ? nullptr : text);
        worksheet_write_string(sheet, 0, col, fields.at(c).bareCaption().toUtf8().constData(), header);
        const QString value = example.value(c);
        if (!value.isEmpty())
            worksheet_write_comment(sheet, 0, col, (QStringLiteral("例如：") + value).toUtf8().constData());
    }
    worksheet_freeze_panes(sheet, 1, 0);
    return workbook_close(wb) == LXW_NO_ERROR;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }
    const QString folder = QFile::decodeName(argv[1]);
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "cannot create %s\n", argv[1]);
        return 1;
    }
    for (ImportKind kind : {ImportKind::Rooms, ImportKind::Customers, ImportKind::PaymentMethods}) {
        if (!writeTemplate(folder, kind)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(ImportTemplateName(kind)));
            return 1;
        }
    }
    return 0;
}
