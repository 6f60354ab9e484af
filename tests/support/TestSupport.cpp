/*
 * Gives tests a fresh data folder and database, converts the local file's abort triggers for the
 * server, and answers the program's dialogs without showing them. DataFolderFixture points the
 * program folder at a temporary folder and connects a new data module. On the server, that module
 * connects to a copy of a template database built once per process; otherwise it connects to a new
 * local data file. Each answerer installs one of the program's hooks when constructed and clears
 * it when destroyed, so answers apply only while the object lives. ModalWatcher filters activation
 * events for the whole application and hands real modal dialogs to a handler; WhenModalShown and
 * CaptureFailureReport are built on it.
 */
#include "TestSupport.h"

#include "PgTestServer.h"

#include "operators/CurrentOperator.h"
#include "schema/Schema.h"
#include "store/ProgramFolder.h"
#include "widgets/FailureListDialog.h"
#include "widgets/Messages.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>
#include <QUuid>
#include <QtTest>

namespace qelvo::test {

namespace {

// A database with the schema and the seed rows, made once per test process; each fixture's
// database is a copy of it.
QString ServerTemplate()
{
    // Only the first call creates and fills the database; later calls return the same name, so
    // every fixture copies one template.
    static QString name;
    if (name.isEmpty()) {
        PgTestServer &server = PgTestServer::shared();
        const QString database = server.createDatabase();
        const QString connection = QStringLiteral("qelvo_template_setup");
        {
            // The inner scope drops this handle before removeDatabase, which expects no
            // QSqlDatabase copies of the connection to remain.
            QSqlDatabase db = OpenServerConnection(server.config(database), connection);
            Schema::createServerSchema(db);
            db.close();
        }
        QSqlDatabase::removeDatabase(connection);
        name = database;
    }
    return name;
}

} // namespace

// Capture 1 is the name, 2 the timing, 3 the event, 4 the optional " of COLUMNS" with its leading
// space, 5 the table, 6 the when condition and 7 the text. For example, "create trigger t before
// delete on rooms begin select raise(abort,'no'); end" becomes t_fn(), which raises 'no' when
// true, plus "create trigger t before delete on rooms for each row execute function t_fn()".
void CreateTrigger(TShareDM1 &dm, const QString &sql)
{
    static const QRegularExpression refusal(
        QStringLiteral("^\\s*create trigger (\\w+) (before|after) (insert|update|delete)( of [\\w, ]+)? on (\\w+)"
                       "(?: when (.+?))?\\s+begin\\s+select raise\\(abort,\\s*'([^']*)'\\);\\s*end\\s*$"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch m = refusal.match(sql);
    if (dm.backend() != Backend::Postgresql || !m.hasMatch()) {
        dm.writeOrThrow(sql);
        return;
    }
    const QString name = m.captured(1);
    // Without a when clause the function always raises.
    const QString condition = m.captured(6).isEmpty() ? QStringLiteral("true") : m.captured(6);
    // When the condition is false the row must go ahead. A row trigger that returns null skips the
    // row, and new is null on DELETE, so deletes return old.
    dm.writeOrThrow(QStringLiteral("create function %1_fn() returns trigger language plpgsql as $$ begin "
                                   "if %2 then raise exception '%3'; end if; "
                                   "if tg_op='DELETE' then return old; end if; return new; end $$")
                        .arg(name, condition, m.captured(7)));
    dm.writeOrThrow(QStringLiteral("create trigger %1 %2 %3%4 on %5 for each row execute function %1_fn()")
                        .arg(name, m.captured(2), m.captured(3), m.captured(4), m.captured(5)));
}

// On the local file the table is not needed. On the server the trigger goes first, because
// PostgreSQL refuses to drop a function that a trigger still uses.
void DropTrigger(TShareDM1 &dm, const QString &name, const QString &table)
{
    if (dm.backend() != Backend::Postgresql) {
        dm.writeOrThrow(QStringLiteral("drop trigger ") + name);
        return;
    }
    dm.writeOrThrow(QStringLiteral("drop trigger %1 on %2").arg(name, table));
    dm.writeOrThrow(QStringLiteral("drop function %1_fn()").arg(name));
}

// Both counts are running totals, so a test compares them before and after a step rather than
// reading them once.
qint64 RowsWritten(TShareDM1 &dm)
{
    if (dm.backend() == Backend::Postgresql) {
        // This connection's counts reach the statistics only when flushed.
        dm.readOrThrow(QStringLiteral("select pg_stat_force_next_flush()")).finish();
        // The sum covers every user table of the database; coalesce turns a database with no
        // tables into 0.
        const QStringList sum = TextColumn(
            dm, QStringLiteral("select coalesce(sum(n_tup_ins+n_tup_upd+n_tup_del),0) from pg_stat_user_tables"));
        return sum.value(0).toLongLong();
    }
    return TextColumn(dm, QStringLiteral("select total_changes()")).value(0).toLongLong();
}

QStringList TextColumn(TShareDM1 &dm, const QString &sql, const QVariantList &binds)
{
    QStringList out;
    QSqlQuery &q = dm.readOrThrow(sql, binds);
    while (q.next())
        out << q.value(0).toString();
    // Finishing releases the result set before the caller's next statement on dm.
    q.finish();
    return out;
}

bool TestsRunOnServer()
{
    return qEnvironmentVariable("QELVO_TEST_BACKEND") == QLatin1String("postgresql");
}

// The program folder is set before anything else so that program-wide paths land in the temporary
// folder. The UUID gives each fixture its own connection name. With createDataFile false, the
// fixture has a folder and an unconnected data module.
DataFolderFixture::DataFolderFixture(bool createDataFile)
{
    SetProgramFolder(m_dir.path());
    m_dm = std::make_unique<TShareDM1>(QStringLiteral("ShareConn_") + QUuid::createUuid().toString(QUuid::Id128));
    if (!createDataFile)
        return;
    if (TestsRunOnServer()) {
        PgTestServer &server = PgTestServer::shared();
        // The new database is a copy of the per-process template, so the schema and seed rows are
        // not rebuilt for each test.
        m_serverDatabase = server.createDatabase(ServerTemplate());
        m_dm->connectServer(server.config(m_serverDatabase));
    } else {
        Schema::createDataFile(dataFile());
        m_dm->connectDatabase(dataFile());
    }
}

DataFolderFixture::~DataFolderFixture()
{
    // The connection closes first, because PostgreSQL will not drop a database that still has
    // sessions. The operator is reset so that a login does not carry over into the next test.
    m_dm.reset();
    CurrentOperator() = OperatorInfo{};
    if (!m_serverDatabase.isEmpty())
        PgTestServer::shared().dropDatabase(m_serverDatabase);
}

QString DataFolderFixture::dataFile() const
{
    return m_dir.path() + QLatin1Char('/') + QLatin1String(kDataFileName);
}

void DataFolderFixture::loginAdministrator()
{
    CurrentOperator() = OperatorInfo{QStringLiteral("admin"), QStringLiteral("管理员/主管/会计/收款人"), 0, true, true};
}

QVariant DataFolderFixture::scalarOrThrow(const QString &sql, const QVariantList &binds)
{
    return m_dm->scalarOrThrow(sql, binds);
}

MessageBoxAnswerer::MessageBoxAnswerer(QMessageBox::StandardButton answer)
    : m_answer(answer)
{
    // With buttons Yes|No, answer Ok and default No, the box gets No. With no default it gets Yes,
    // since the scan starts at the lowest bit and Yes's bit is below No's.
    SetMessageHook([this](const MessageRequest &request) {
        titles << request.title;
        texts << request.text;
        if (request.buttons & m_answer)
            return m_answer;
        if (request.defaultButton != QMessageBox::NoButton)
            return request.defaultButton;
        // Each StandardButton is a single bit between FirstButton and LastButton, so shifting left
        // visits every button.
        for (int b = QMessageBox::FirstButton; b <= QMessageBox::LastButton; b <<= 1) {
            if (request.buttons & b)
                return QMessageBox::StandardButton(b);
        }
        return QMessageBox::NoButton;
    });
}

MessageBoxAnswerer::~MessageBoxAnswerer()
{
    SetMessageHook({});
}

FileNameAnswerer::FileNameAnswerer(QStringList names, Dialogs dialogs)
    : m_names(std::move(names))
    , m_dialogs(dialogs)
{
    // Names are handed out in order; once the list is used up, each further dialog gets an empty
    // name, read as cancelled.
    auto answer = [this](const QString &caption, const QString &dir) {
        captions << caption;
        proposals << dir;
        return m_names.isEmpty() ? QString() : m_names.takeFirst();
    };
    // Only one hook is set, and the destructor clears that same hook, so the other kind of dialog
    // is left to its own handling.
    if (m_dialogs == FolderPickers)
        SetFolderHook(answer);
    else
        SetFileNameHook(answer);
}

FileNameAnswerer::~FileNameAnswerer()
{
    if (m_dialogs == FolderPickers)
        SetFolderHook({});
    else
        SetFileNameHook({});
}

TextInputAnswerer::TextInputAnswerer(QList<std::optional<QString>> answers)
    : m_answers(std::move(answers))
{
    SetTextInputHook([this](const QString &title, const QString &label) -> std::optional<QString> {
        titles << title;
        labels << label;
        // As with file names: answers go in order, and after the last one every question is
        // cancelled.
        return m_answers.isEmpty() ? std::nullopt : m_answers.takeFirst();
    });
}

TextInputAnswerer::~TextInputAnswerer()
{
    SetTextInputHook({});
}

void TypeText(QWidget *widget, const QString &text)
{
    // ASCII characters go through keyClick's char overload. Other characters are sent as text-only
    // events with Key_unknown, so the widget inserts the text itself.
    for (const QChar ch : text) {
        if (ch.unicode() < 0x80)
            QTest::keyClick(widget, ch.toLatin1());
        else
            QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(ch), Qt::NoModifier);
    }
}

namespace {

// Hands each modal dialog (message boxes are answered through the seam) to the handler once
// the dialog has become the active window, so that keys typed by the handler reach it.
class ModalWatcher : public QObject
{
public:
    explicit ModalWatcher(std::function<bool(QWidget *)> handler)
        : m_handler(std::move(handler))
    { }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Returning false in every case lets the activation reach the dialog unchanged.
        if (event->type() != QEvent::WindowActivate || !watched->isWidgetType())
            return false;
        offer(static_cast<QWidget *>(watched));
        return false;
    }

public:
    void offer(QWidget *widget)
    {
        if (!widget || !widget->isWindow() || !widget->isModal() || qobject_cast<QMessageBox *>(widget))
            return;
        // Run after the activation has been delivered, outside this event.
        QTimer::singleShot(0, this, [this, dialog = QPointer<QWidget>(widget)] {
            // The QPointer becomes null if the dialog was destroyed before the timer fired. m_done
            // ignores offers queued before a success. Deleting the watcher also removes it as the
            // application's event filter.
            if (m_done || !dialog || !dialog->isVisible())
                return;
            if (m_handler(dialog)) {
                m_done = true;
                deleteLater();
            }
        });
    }

private:
    std::function<bool(QWidget *)> m_handler;
    bool m_done = false;
};

} // namespace

void WhenModalShown(std::function<bool(QWidget *)> handler, int timeoutMs)
{
    // The watcher has no parent; it is deleted either after the handler succeeds or by the timeout
    // below.
    auto *watcher = new ModalWatcher(std::move(handler));
    qApp->installEventFilter(watcher);
    // A dialog that is already up and active gets its turn too.
    if (QWidget *modal = QApplication::activeModalWidget(); modal && modal->isActiveWindow())
        watcher->offer(modal);
    // The watcher is the timer's context, so a watcher already deleted after a success cancels
    // this timer.
    QTimer::singleShot(timeoutMs, watcher, &QObject::deleteLater);
}

void CaptureFailureReport(QString *report)
{
    // Other modal dialogs make the handler return false, so the watcher keeps waiting. report must
    // stay valid until the failure list is handled or the timeout runs out.
    WhenModalShown([report](QWidget *modal) {
        auto *dialog = qobject_cast<FailureListDialog *>(modal);
        if (!dialog)
            return false;
        *report = dialog->report();
        dialog->reject();
        return true;
    });
}

QString ErrorLogText(const QString &dataFolder)
{
    QString all;
    const QDir dir((dataFolder.isEmpty() ? ProgramFolder() : dataFolder) + QStringLiteral("/ErrorLog"));
    for (const QString &name : dir.entryList(QDir::Files)) {
        QFile f(dir.filePath(name));
        if (f.open(QIODevice::ReadOnly)) {
            // The two skipped bytes are the byte order mark; the size is halved to count UTF-16
            // units, so a trailing odd byte is dropped.
            const QByteArray bytes = f.readAll().mid(2); // UTF-16LE after its mark
            all += QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData()), bytes.size() / 2);
        }
    }
    return all;
}

} // namespace qelvo::test
