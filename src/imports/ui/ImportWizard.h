#pragma once

#include "imports/Importer.h"

#include <QDialog>

#include <atomic>
#include <functional>
#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QProgressDialog;
class QPushButton;
class QStackedWidget;
class QGridLayout;

namespace qelvo {

class TShareDM1;

// The three steps of "数据导入": kind, file and sheet; fields to columns; the import with
// its success and error lists.
class ImportWizard : public QDialog
{
    Q_OBJECT

public:
    ImportWizard(TShareDM1 &dm, ImportKind kind, QWidget *parent = nullptr);
    ~ImportWizard() override;

    // The template workbook of a kind: the data folder's copy, taken from the program's
    // own Template folder (shipped; by default beside the executable) the first time;
    // empty when there is none.
    static QString templatePath(ImportKind kind, const QString &shipped = {});

    int step() const;
    QComboBox *kindBox() const { return m_kind; }
    QLineEdit *fileEdit() const { return m_file; }
    QComboBox *sheetBox() const { return m_sheet; }
    QComboBox *fieldBox(int field) const { return m_fieldBoxes.value(field); }
    QPushButton *backButton() const { return m_back; }
    QPushButton *nextButton() const { return m_next; }
    QPushButton *templateButton() const { return m_template; }
    QListWidget *successList() const { return m_successes; }
    QListWidget *errorList() const { return m_errors; }
    QProgressBar *progressBar() const { return m_progress; }
    // Up while a workbook is being read, with its "取消" button; null otherwise.
    QProgressDialog *readingProgress() const { return m_reading; }

    // Pop-up commands of the result lists.
    void exportSuccesses();
    void exportErrors();

public Q_SLOTS:
    void reject() override;
    void chooseFile();

private:
    void buildStep1();
    void buildStep2();
    void buildStep3();
    void loadFile(const QString &path);
    void goNext();
    void goBack();
    void showStep(int step);
    void updateButtons();
    bool enterFieldStep();
    void runImport();
    void openTemplate();
    // Runs a read of the workbook on a thread of its own while a progress window with
    // "取消" is up. Answers false when the operator cancelled; the read's WorkbookError
    // comes back here.
    bool readOffThread(const QString &text, const std::function<void(const ReadControl &)> &work);
    void exportLines(const QStringList &lines, const QString &fileName);
    ImportKind currentKind() const;

    TShareDM1 &m_dm;
    QStackedWidget *m_pages = nullptr;
    QComboBox *m_kind = nullptr;
    QLineEdit *m_file = nullptr;
    QComboBox *m_sheet = nullptr;
    QPushButton *m_template = nullptr;
    QGridLayout *m_fieldGrid = nullptr;
    QList<QLabel *> m_fieldLabels;
    QList<QComboBox *> m_fieldBoxes;
    QProgressBar *m_progress = nullptr;
    QLabel *m_progressText = nullptr;
    QListWidget *m_successes = nullptr;
    QListWidget *m_errors = nullptr;
    QPushButton *m_back = nullptr;
    QPushButton *m_next = nullptr;
    QPushButton *m_exit = nullptr;

    QString m_loadedPath;
    std::unique_ptr<Workbook> m_book;
    SheetRows m_sheetRows;
    ImportKind m_fieldKind = ImportKind::Rooms;
    bool m_running = false;
    QProgressDialog *m_reading = nullptr;
};

} // namespace qelvo
