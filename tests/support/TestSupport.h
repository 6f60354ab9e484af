#pragma once

#include "store/ShareDM.h"

#include <QList>
#include <QMessageBox>
#include <QString>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <optional>

namespace qelvo::test {

// Creates a trigger written as the local file writes it, "create trigger NAME before|after
// EVENT [of COLUMNS] on TABLE [when CONDITION] begin select raise(abort,'TEXT'); end", on
// whichever back end the module uses (on the server as a function and a trigger that raise
// TEXT). Any other trigger runs as written. Throws DbError.
void CreateTrigger(TShareDM1 &dm, const QString &sql);
void DropTrigger(TShareDM1 &dm, const QString &name, const QString &table);

// The first column of every row as text (null as ""), in the statement's order.
QStringList TextColumn(TShareDM1 &dm, const QString &sql, const QVariantList &binds = {});

// Rows inserted, updated or deleted so far (the file's total_changes(); on the server the
// database's row counters, flushed first), to show that a step wrote nothing.
qint64 RowsWritten(TShareDM1 &dm);

// Whether the suite runs on the test server (QELVO_TEST_BACKEND=postgresql) instead of a
// local data file.
bool TestsRunOnServer();

// A fresh data folder with a newly created data file (on the test server: a new database with
// the schema and seed rows), connected as the data module. Everything is removed when it goes
// out of scope.
class DataFolderFixture
{
public:
    explicit DataFolderFixture(bool createDataFile = true);
    ~DataFolderFixture();

    QString folder() const { return m_dir.path(); }
    QString dataFile() const;
    TShareDM1 &dm() { return *m_dm; }

    // Logs the seeded administrator in (CurrentOperator).
    void loginAdministrator();

    // Runs a read and returns the first column of the first row.
    QVariant scalarOrThrow(const QString &sql, const QVariantList &binds = {});

private:
    QTemporaryDir m_dir;
    std::unique_ptr<TShareDM1> m_dm;
    QString m_serverDatabase;
};

// Answers every message box of the program while it lives, without showing it: records
// title and text and answers with the chosen button (or, when the box has no such button,
// its default, else its first button).
class MessageBoxAnswerer
{
public:
    explicit MessageBoxAnswerer(QMessageBox::StandardButton answer = QMessageBox::Ok);
    ~MessageBoxAnswerer();
    MessageBoxAnswerer(const MessageBoxAnswerer &) = delete;
    MessageBoxAnswerer &operator=(const MessageBoxAnswerer &) = delete;
    void setAnswer(QMessageBox::StandardButton answer) { m_answer = answer; }
    QStringList texts;
    QStringList titles;

private:
    QMessageBox::StandardButton m_answer;
};

// Gives the next file dialogs (or, with FolderPickers, the next folder pickers) these names in
// turn (an empty name is a cancelled dialog); records their captions. It does not answer the
// other kind of dialog.
class FileNameAnswerer
{
public:
    enum Dialogs { FileDialogs, FolderPickers };
    explicit FileNameAnswerer(QStringList names, Dialogs dialogs = FileDialogs);
    ~FileNameAnswerer();
    FileNameAnswerer(const FileNameAnswerer &) = delete;
    FileNameAnswerer &operator=(const FileNameAnswerer &) = delete;
    QStringList captions;
    QStringList proposals; // the folder or name each dialog would have opened with

private:
    QStringList m_names;
    Dialogs m_dialogs;
};

// Gives the next text questions these answers in turn (nothing is a cancelled question);
// records their titles and labels.
class TextInputAnswerer
{
public:
    explicit TextInputAnswerer(QList<std::optional<QString>> answers);
    ~TextInputAnswerer();
    TextInputAnswerer(const TextInputAnswerer &) = delete;
    TextInputAnswerer &operator=(const TextInputAnswerer &) = delete;
    QStringList titles;
    QStringList labels;

private:
    QList<std::optional<QString>> m_answers;
};

// Types text into widget key by key; QTest::keyClicks only takes Latin-1 characters.
void TypeText(QWidget *widget, const QString &text);

// Runs handler on each modal dialog as it becomes active (message boxes are answered through
// MessageBoxAnswerer) until it returns true or the time runs out; no polling.
void WhenModalShown(std::function<bool(QWidget *)> handler, int timeoutMs = 10000);

// Reads the report of the next failure list window into report and closes the window.
void CaptureFailureReport(QString *report);

// Every error log file of the data folder (the current program folder when empty), as text.
QString ErrorLogText(const QString &dataFolder = QString());

} // namespace qelvo::test
