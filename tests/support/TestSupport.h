#pragma once

#include "store/ShareDM.h"

#include <QMessageBox>
#include <QString>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <memory>

namespace qelvo::test {

// A fresh data folder with a newly created data file, connected as the process-wide
// data module. Everything is removed when it goes out of scope.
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
    QVariant scalar(const QString &sql, const QVariantList &binds = {});

private:
    QTemporaryDir m_dir;
    std::unique_ptr<TShareDM1> m_dm;
};

// Answers every message box that appears while it lives: records title and text and
// presses the chosen button (or the box's escape button when it has no such button).
class MessageBoxAnswerer : public QObject
{
public:
    explicit MessageBoxAnswerer(QMessageBox::StandardButton answer = QMessageBox::Ok);
    void setAnswer(QMessageBox::StandardButton answer) { m_answer = answer; }
    QStringList texts;
    QStringList titles;

private:
    void poll();
    QMessageBox::StandardButton m_answer;
    QTimer m_timer;
};

// Types text into widget key by key; QTest::keyClicks only takes Latin-1 characters.
void TypeText(QWidget *widget, const QString &text);

// Runs handler on the next modal widget (other than a message box) that becomes active;
// the handler returns true when it dealt with it.
void WhenModalShown(std::function<bool(QWidget *)> handler, int timeoutMs = 10000);

} // namespace qelvo::test
