/*
 * Runs a three-page import dialog: page 0 picks the kind, file and sheet, page 1 matches the
 * kind's fields to sheet columns, and page 2 runs the import and lists its successes and errors.
 * Opening a workbook and reading a sheet go through readOffThread, which runs the read on a worker
 * thread behind a modal progress window with a cancel button; the import itself runs on this
 * thread and handles pending events now and then. The steps depend on each other in order:
 * loadFile sets m_book and m_loadedPath, enterFieldStep needs m_book and fills m_sheetRows,
 * m_fieldKind and the field boxes, and runImport uses all of them. m_running is true during a read
 * or an import; while it is set the buttons are off, goNext, goBack and reject do nothing, and
 * loadFile returns at once.
 */
#include "imports/ui/ImportWizard.h"

#include "store/BackgroundWork.h"
#include "store/ErrorLog.h"
#include "store/ProgramFolder.h"
#include "store/ShippedFiles.h"
#include "widgets/Messages.h"

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <exception>

namespace qelvo {

namespace {

// Kept as UTF-8 bytes and turned into QString with fromUtf8 where each is shown.
const char *kNoFile = "请选择您要导入的文件！";
const char *kFileMissing = "您要导入的文件不存在，请重新选择！";
const char *kFileWrong = "您要导入的文件错误，请重新选择！";
const char *kNoSheet = "请选择您要导入的工作表！";

// Puts the reader's reason under the general message; a reason "x" gives kFileWrong, then a line
// break, then "原因：x".
QString fileError(const QString &reason)
{
    return QString::fromUtf8(kFileWrong) + QStringLiteral("\r\n原因：") + reason;
}

// The operator reads the reason; the error log keeps which file and sheet gave it.
void logFileError(const QString &path, const QString &sheet, const QString &reason)
{
    // The sheet is named only when one was given; loadFile passes none because no sheet has been
    // chosen when the file fails to open.
    QString text = QStringLiteral("数据导入：文件“%1”").arg(QDir::toNativeSeparators(path));
    if (!sheet.isEmpty())
        text += QStringLiteral("，工作表“%1”").arg(sheet);
    LogError(QStringLiteral("导入"), text + QStringLiteral("无法读取：") + reason);
}

QLabel *heading(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    QFont f = label->font();
    f.setBold(true);
    label->setFont(f);
    return label;
}

} // namespace

// The pages are built before the button row because buildStep1 creates m_template, which is placed
// in that row, and m_kind must exist before its index is set below.
ImportWizard::ImportWizard(TShareDM1 &dm, ImportKind kind, QWidget *parent)
    : QDialog(parent)
    , m_dm(dm)
{
    setWindowTitle(QStringLiteral("数据导入"));
    setMinimumSize(560, 420);
    resize(640, 480);

    m_pages = new QStackedWidget(this);
    buildStep1();
    buildStep2();
    buildStep3();

    m_back = new QPushButton(QStringLiteral("上一步"), this);
    m_next = new QPushButton(QStringLiteral("下一步"), this);
    m_exit = new QPushButton(QStringLiteral("退出"), this);
    m_next->setDefault(true);
    connect(m_back, &QPushButton::clicked, this, &ImportWizard::goBack);
    connect(m_next, &QPushButton::clicked, this, &ImportWizard::goNext);
    connect(m_exit, &QPushButton::clicked, this, &ImportWizard::reject);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_template);
    buttons->addStretch(1);
    buttons->addWidget(m_back);
    buttons->addWidget(m_next);
    buttons->addWidget(m_exit);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_pages, 1);
    layout->addLayout(buttons);

    // The index is used as a position, so this picks the intended kind only while the items are
    // added in the same order as the kinds' numbering.
    m_kind->setCurrentIndex(int(kind));
    showStep(0);
}

ImportWizard::~ImportWizard() = default;

void ImportWizard::buildStep1()
{
    auto *page = new QWidget(m_pages);
    auto *grid = new QGridLayout(page);
    m_kind = new QComboBox(page);
    for (ImportKind k : {ImportKind::Rooms, ImportKind::Customers, ImportKind::PaymentMethods})
        m_kind->addItem(ImportKindText(k), int(k));
    m_file = new QLineEdit(page);
    auto *browse = new QPushButton(QStringLiteral("浏览..."), page);
    m_sheet = new QComboBox(page);
    m_template = new QPushButton(QStringLiteral("导入模板"), this);

    grid->addWidget(heading(QStringLiteral("1、请选择导入类别："), page), 0, 0, 1, 2);
    grid->addWidget(m_kind, 1, 0, 1, 2);
    grid->addWidget(heading(QStringLiteral("2、请选择文件："), page), 2, 0, 1, 2);
    grid->addWidget(m_file, 3, 0);
    grid->addWidget(browse, 3, 1);
    grid->addWidget(heading(QStringLiteral("3、请选择工作表："), page), 4, 0, 1, 2);
    grid->addWidget(m_sheet, 5, 0, 1, 2);
    grid->setRowStretch(6, 1);
    grid->setColumnStretch(0, 1);
    m_pages->addWidget(page);

    connect(browse, &QPushButton::clicked, this, &ImportWizard::chooseFile);
    // Runs on every loss of focus as well as on Enter. Comparing with m_loadedPath keeps the same
    // file from being opened again. A path that does not exist is ignored here and reported by
    // goNext instead.
    connect(m_file, &QLineEdit::editingFinished, this, [this] {
        if (m_file->text().trimmed() != m_loadedPath && QFileInfo::exists(m_file->text().trimmed()))
            loadFile(m_file->text().trimmed());
    });
    connect(m_template, &QPushButton::clicked, this, &ImportWizard::openTemplate);
}

void ImportWizard::buildStep2()
{
    auto *page = new QWidget(m_pages);
    auto *layout = new QVBoxLayout(page);
    auto *title = new QHBoxLayout;
    title->addWidget(heading(QStringLiteral("请选择系统和文件字段进行匹配："), page));
    title->addWidget(new QLabel(QStringLiteral("(带*号的为必选字段)"), page));
    title->addStretch(1);
    layout->addLayout(title);
    auto *scroll = new QScrollArea(page);
    scroll->setWidgetResizable(true);
    auto *inner = new QWidget(scroll);
    m_fieldGrid = new QGridLayout(inner);
    m_fieldGrid->setColumnStretch(1, 1);
    scroll->setWidget(inner);
    layout->addWidget(scroll, 1);
    m_pages->addWidget(page);
}

void ImportWizard::buildStep3()
{
    auto *page = new QWidget(m_pages);
    auto *layout = new QVBoxLayout(page);
    m_progressText = new QLabel(page);
    m_progress = new QProgressBar(page);
    m_successes = new QListWidget(page);
    m_errors = new QListWidget(page);
    layout->addWidget(m_progressText);
    layout->addWidget(m_progress);
    layout->addWidget(heading(QStringLiteral("以下成功导入的单据："), page));
    layout->addWidget(m_successes, 1);
    layout->addWidget(heading(QStringLiteral("以下由于错误未成功导入的单据："), page));
    layout->addWidget(m_errors, 1);
    m_pages->addWidget(page);

    for (QListWidget *list : {m_successes, m_errors}) {
        list->setContextMenuPolicy(Qt::CustomContextMenu);
        // Both export commands are offered whichever list was clicked.
        connect(list, &QWidget::customContextMenuRequested, this, [this, list](const QPoint &at) {
            QMenu menu(list);
            menu.addAction(QStringLiteral("导出成功信息(Txt)"), this, &ImportWizard::exportSuccesses);
            menu.addAction(QStringLiteral("导出错误信息(Txt)"), this, &ImportWizard::exportErrors);
            menu.exec(list->viewport()->mapToGlobal(at));
        });
    }
}

ImportKind ImportWizard::currentKind() const
{
    // Read from the item data, which buildStep1 sets to int(kind).
    return ImportKind(m_kind->currentData().toInt());
}

int ImportWizard::step() const
{
    return m_pages->currentIndex();
}

void ImportWizard::showStep(int step)
{
    m_pages->setCurrentIndex(step);
    updateButtons();
    m_template->setVisible(step == 0);
    if (step == 0)
        m_kind->setFocus();
}

void ImportWizard::updateButtons()
{
    // Back is off on the first page and Next is off on the last; all three are off while m_running
    // is set.
    m_back->setEnabled(step() > 0 && !m_running);
    m_next->setEnabled(step() < 2 && !m_running);
    m_exit->setEnabled(!m_running);
}

void ImportWizard::chooseFile()
{
    const QString path
        = GetOpenFileName(this, QStringLiteral("请选择文件"), QFileInfo(m_file->text()).absolutePath(),
                          QStringLiteral("表格文件(*.xls *.xlsx *.csv);;2003Excel文件(*.xls);;Excel文件(*.xlsx);;"
                                         "CSV文件(*.csv)"));
    if (path.isEmpty())
        return;
    m_file->setText(path);
    loadFile(path);
}

void ImportWizard::loadFile(const QString &path)
{
    // The progress window of a read takes the focus, and the file field then reports its
    // edit as finished once more.
    if (m_running)
        return;
    // The old workbook, sheets and path are cleared first. A failed or cancelled load therefore
    // leaves no workbook, and because m_loadedPath is empty, the next goNext tries the file again.
    m_sheet->clear();
    m_book.reset();
    m_loadedPath.clear();
    if (!QFileInfo(path).isFile()) {
        ShowInfo(QString::fromUtf8(kFileMissing), this);
        return;
    }
    try {
        std::unique_ptr<Workbook> book;
        // OpenWorkbook does not use the ReadControl, so cancelling does not stop the open. It only
        // makes readOffThread answer false once the open returns, and the opened book is then
        // dropped.
        if (!readOffThread(QStringLiteral("正在打开文件，请稍候......"),
                           [&](const ReadControl &) { book = OpenWorkbook(path); }))
            return;
        // Set only after a successful open; on a WorkbookError m_book stays null, and goNext stops
        // there.
        m_book = std::move(book);
        m_sheet->addItems(m_book->sheetNames());
        m_loadedPath = path;
    } catch (const WorkbookError &e) {
        logFileError(path, {}, e.message());
        ShowInfo(fileError(e.message()), this);
    }
}

bool ImportWizard::readOffThread(const QString &text, const std::function<void(const ReadControl &)> &work)
{
    // The window takes no input meanwhile but keeps painting, and 取消 stops the read at its
    // next row.
    std::atomic_bool cancel{false};
    // Atomic because the worker writes them through control.progress while the timer on this
    // thread reads them.
    std::atomic<qint64> done{0};
    std::atomic<qint64> total{0};
    std::exception_ptr failure;
    ReadControl control;
    control.cancel = &cancel;
    control.progress = [&](qint64 d, qint64 t) {
        done = d;
        total = t;
    };

    // A range of 0 to 0 shows a busy bar until the read reports a total.
    QProgressDialog progress(text, QStringLiteral("取消"), 0, 0, this);
    progress.setWindowTitle(windowTitle());
    progress.setWindowModality(Qt::WindowModal);
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    progress.setMinimumDuration(0);
    connect(&progress, &QProgressDialog::canceled, this, [&cancel] { cancel = true; });
    // While set, readingProgress returns the window.
    m_reading = &progress;
    m_running = true;
    updateButtons();

    progress.show();
    QTimer poll;
    poll.setInterval(30);
    // Every 30 ms the latest progress is scaled to tenths of a percent; done 3 of total 8 gives
    // 3*1000/8 = 375. qBound keeps the value between 0 and 1000 if done overshoots. Nothing
    // changes until a total above zero arrives.
    connect(&poll, &QTimer::timeout, &progress, [&] {
        const qint64 t = total;
        if (t > 0) {
            progress.setMaximum(1000);
            progress.setValue(int(qBound(qint64(0), qint64(done) * 1000 / t, qint64(1000))));
        }
    });
    poll.start();
    try {
        // Any exception is caught here so that the timer, m_reading and m_running are reset below
        // before it is looked at.
        RunInBackgroundAndWait([&] { work(control); });
    } catch (...) {
        failure = std::current_exception();
    }
    poll.stop();
    m_reading = nullptr;
    m_running = false;
    updateButtons();

    // A cancelled read is dropped even when it had just finished: the operator asked to stop.
    if (cancel)
        return false;
    // Only WorkbookCancelled is swallowed. Anything else leaves through rethrow_exception, so
    // loadFile and enterFieldStep catch a WorkbookError, and other exception types go on to their
    // callers.
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const WorkbookCancelled &) {
            return false;
        }
    }
    return true;
}

void ImportWizard::goNext()
{
    if (m_running)
        return;
    if (step() == 0) {
        const QString path = m_file->text().trimmed();
        if (path.isEmpty()) {
            ShowInfo(QString::fromUtf8(kNoFile), this);
            return;
        }
        if (!QFileInfo(path).isFile()) {
            ShowInfo(QString::fromUtf8(kFileMissing), this);
            return;
        }
        // A path typed without Enter or loss of focus is opened here; if that fails, m_book is
        // null and the page stays.
        if (path != m_loadedPath)
            loadFile(path);
        if (!m_book)
            return;
        if (m_sheet->currentText().isEmpty()) {
            ShowInfo(QString::fromUtf8(kNoSheet), this);
            return;
        }
        if (enterFieldStep())
            showStep(1);
    } else if (step() == 1) {
        QList<int> mapping;
        // Item 0 of each box is the blank entry, so its index minus one gives the column or -1 for
        // none; index 3 maps the field to column 2.
        for (QComboBox *box : std::as_const(m_fieldBoxes))
            mapping << box->currentIndex() - 1;
        if (!MappingComplete(m_fieldKind, mapping)) {
            ShowInfo(QString::fromUtf8(kRequiredFieldsMessage), this);
            return;
        }
        showStep(2);
        // The result page is shown before the import starts, so its progress bar is visible while
        // the rows run.
        runImport();
    }
}

void ImportWizard::goBack()
{
    if (!m_running && step() > 0)
        showStep(step() - 1);
}

bool ImportWizard::enterFieldStep()
{
    const QString sheetName = m_sheet->currentText();
    try {
        SheetRows rows;
        // The control is set on the book from inside the worker, and it is cleared again on every
        // way out. It points at readOffThread's local cancel flag and progress counters, which no
        // longer exist once that call returns.
        if (!readOffThread(QStringLiteral("正在读取工作表，请稍候......"), [&](const ReadControl &control) {
                m_book->setReadControl(control);
                rows = m_book->readSheet(sheetName);
            })) {
            m_book->setReadControl({});
            return false;
        }
        m_book->setReadControl({});
        // Replaced only after a complete, uncancelled read, so a failed read keeps the previous
        // rows.
        m_sheetRows = std::move(rows);
    } catch (const WorkbookError &e) {
        m_book->setReadControl({});
        logFileError(m_loadedPath, sheetName, e.message());
        ShowInfo(fileError(e.message()), this);
        return false;
    }

    // The field rows are rebuilt on each entry because the kind or the sheet may have changed
    // since the last one.
    qDeleteAll(m_fieldLabels);
    qDeleteAll(m_fieldBoxes);
    m_fieldLabels.clear();
    m_fieldBoxes.clear();
    // The kind is fixed here, so runImport uses the kind whose fields are shown, even if m_kind
    // changes on page 0 later.
    m_fieldKind = currentKind();
    const QList<ImportField> fields = ImportFields(m_fieldKind);
    // One column index per field, or -1 when none matched; adding one selects the matching item,
    // or the blank item for -1.
    const QList<int> matched = AutoMatch(m_fieldKind, m_sheetRows.columns);
    QWidget *inner = m_fieldGrid->parentWidget();
    for (int i = 0; i < fields.size(); ++i) {
        auto *label = new QLabel(fields.at(i).caption, inner);
        auto *box = new QComboBox(inner);
        box->addItem(QString());
        box->addItems(m_sheetRows.columns);
        box->setCurrentIndex(matched.at(i) + 1);
        label->setBuddy(box);
        m_fieldGrid->addWidget(label, i, 0);
        m_fieldGrid->addWidget(box, i, 1);
        m_fieldLabels << label;
        m_fieldBoxes << box;
    }
    // The stretch below the last field keeps the rows at the top of the scroll area.
    m_fieldGrid->setRowStretch(int(fields.size()), 1);
    if (!m_fieldBoxes.isEmpty())
        m_fieldBoxes.constFirst()->setFocus();
    return true;
}

void ImportWizard::runImport()
{
    QList<int> mapping;
    for (QComboBox *box : std::as_const(m_fieldBoxes))
        mapping << box->currentIndex() - 1;
    m_successes->clear();
    m_errors->clear();
    const int total = int(m_sheetRows.rows.size());
    // At least 1, so an empty sheet does not leave a busy bar.
    m_progress->setRange(0, qMax(1, total));
    m_progress->setValue(0);
    m_progressText->setText(QStringLiteral("正在导入数据，请稍候......"));
    m_running = true;
    showStep(2);

    // The import runs on this thread's connection; the window stays responsive by
    // handling its events a few times a second, with its buttons off meanwhile.
    QElapsedTimer sincePump;
    sincePump.start();
    SheetImporter importer(m_dm, m_fieldKind);
    // The progress callback updates the bar and handles pending events at most every 50 ms and at
    // the last row, which keeps the window painting. Because m_running is set, clicks and Esc that
    // arrive meanwhile do nothing.
    const ImportResult result = importer.run(m_sheetRows, mapping, [&](int done, int) {
        if (sincePump.elapsed() >= 50 || done == total) {
            m_progress->setValue(done);
            QCoreApplication::processEvents();
            sincePump.restart();
        }
    });
    m_running = false;

    // Filled to the end even when there were no rows.
    m_progress->setValue(m_progress->maximum());
    m_successes->addItems(result.successes);
    m_errors->addItems(result.errors);
    m_progressText->setText(
        QStringLiteral("导入完成：成功%1行，失败%2行。").arg(result.successes.size()).arg(result.errors.size()));
    showStep(2);
}

void ImportWizard::reject()
{
    if (m_running)
        return; // the import finishes its rows first
    QDialog::reject();
}

QString ImportWizard::templatePath(ImportKind kind, const QString &shippedFolder)
{
    const QString name = ImportTemplateName(kind);
    // A copy already in the data folder wins and is never replaced by the shipped one.
    const QString local = ProgramPath(QStringLiteral("Template/") + name);
    if (QFileInfo::exists(local))
        return local;
    // Beside the program in the build folder, under share/ when installed.
    QString folder = shippedFolder;
    if (folder.isEmpty()) {
        const QString shippedFiles = ShippedFolder();
        // With no shipped folder known, templates are looked for beside the executable.
        folder = (shippedFiles.isEmpty() ? QCoreApplication::applicationDirPath() : shippedFiles)
            + QStringLiteral("/Template");
    }
    const QString shipped = folder + QLatin1Char('/') + name;
    if (!QFileInfo::exists(shipped))
        return {};
    // The shipped template is copied into the data folder and given owner read and write
    // permission. If the copy fails, the shipped file itself is returned.
    QDir().mkpath(QFileInfo(local).absolutePath());
    if (QFile::copy(shipped, local)) {
        QFile(local).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        return local;
    }
    return shipped;
}

void ImportWizard::openTemplate()
{
    const QString path = templatePath(currentKind());
    if (path.isEmpty()) {
        ShowInfo(QStringLiteral("导入模板文件不存在！"), this);
        return;
    }
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
        ShowInfo(QStringLiteral("无法打开导入模板，请确认已安装表格程序！\r\n") + path, this);
}

void ImportWizard::exportSuccesses()
{
    QStringList lines;
    for (int i = 0; i < m_successes->count(); ++i)
        lines << m_successes->item(i)->text();
    exportLines(lines, QStringLiteral("InDataSuccess.txt"));
}

void ImportWizard::exportErrors()
{
    QStringList lines;
    for (int i = 0; i < m_errors->count(); ++i)
        lines << m_errors->item(i)->text();
    exportLines(lines, QStringLiteral("InDataError.txt"));
}

void ImportWizard::exportLines(const QStringList &lines, const QString &fileName)
{
    // The dialog caption follows from which of the two file names was given.
    const QString caption = fileName == QLatin1String("InDataSuccess.txt") ? QStringLiteral("导出成功信息(Txt)")
                                                                           : QStringLiteral("导出错误信息(Txt)");
    const QString path = GetSaveFileName(this, caption, ProgramPath(fileName), QStringLiteral("文本文件(*.txt)"));
    if (path.isEmpty())
        return;
    // WriteImportLines answers with empty text on success and with the reason otherwise; the file
    // is opened only after a successful write.
    const QString error = WriteImportLines(path, lines);
    if (!error.isEmpty()) {
        ShowError(QStringLiteral("导出失败！\r\n") + error, this);
        return;
    }
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

} // namespace qelvo
