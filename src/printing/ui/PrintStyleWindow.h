#pragma once

#include "printing/PrintStyles.h"

#include <QDialog>
#include <QList>

#include <functional>

class QPushButton;
class QStandardItemModel;
class QTableView;

namespace qelvo {

class TShareDM1;

// "打印配置": the print styles and the commands on them.
class PrintStyleWindow : public QDialog
{
    Q_OBJECT

public:
    explicit PrintStyleWindow(TShareDM1 &dm, QWidget *parent = nullptr);

    // File choosers of "导入收据" and "导出样式" (an empty result cancels). Tests replace them.
    using OpenFileChooser = std::function<QString(QWidget *parent)>;
    using SaveFileChooser = std::function<QString(QWidget *parent, const QString &proposedName)>;
    void setOpenFileChooser(OpenFileChooser chooser) { m_chooseOpen = std::move(chooser); }
    void setSaveFileChooser(SaveFileChooser chooser) { m_chooseSave = std::move(chooser); }

    QTableView *view() const { return m_view; }
    QStandardItemModel *model() const { return m_model; }
    const QList<PrintStyle> &styles() const { return m_styles; }
    // The selected style, or null for an empty list.
    const PrintStyle *currentStyle() const;
    void selectRecId(qint64 recId);

    QPushButton *newButton() const { return m_new; }
    QPushButton *editButton() const { return m_edit; }
    QPushButton *deleteButton() const { return m_delete; }
    QPushButton *restoreButton() const { return m_restore; }
    QPushButton *exportButton() const { return m_export; }
    QPushButton *exitButton() const { return m_exit; }

public Q_SLOTS:
    void reload();
    void designStyle();
    void newStyle();
    void editStyle();
    void deleteStyle();
    void restoreStyle();
    void importStyle();
    void exportStyle();

private:
    void runDialog(int mode, const PrintStyle &style, const QString &source);

    TShareDM1 &m_dm;
    QList<PrintStyle> m_styles;
    QTableView *m_view = nullptr;
    QStandardItemModel *m_model = nullptr;
    QPushButton *m_design = nullptr;
    QPushButton *m_new = nullptr;
    QPushButton *m_edit = nullptr;
    QPushButton *m_delete = nullptr;
    QPushButton *m_restore = nullptr;
    QPushButton *m_import = nullptr;
    QPushButton *m_export = nullptr;
    QPushButton *m_exit = nullptr;
    OpenFileChooser m_chooseOpen;
    SaveFileChooser m_chooseSave;
};

// Opens the print configuration screen modally on the shared data module.
void OpenPrintStyleWindow(TShareDM1 &dm, QWidget *parent);

} // namespace qelvo
