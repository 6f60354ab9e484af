#pragma once

#include "catalogues/SimpleCatalogue.h"
#include "widgets/RecordEditDialog.h"

#include <QDialog>
#include <functional>

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;

namespace qelvo {

class ListView;
class SqlListModel;
class TShareDM1;

// List screen of a flat catalogue ("收费单位", "收款方式", "收据备注"), shown modally.
class SimpleCatalogueDialog : public QDialog
{
    Q_OBJECT
public:
    static constexpr int kMinimumWidth = 430;
    static constexpr int kMinimumHeight = 500;

    SimpleCatalogueDialog(TShareDM1 &dm, CatalogueKind kind, QWidget *parent = nullptr);

    const CatalogueDescriptor &descriptor() const { return m_catalogue.descriptor(); }
    ListView *listView() const { return m_view; }
    SqlListModel *listModel() const { return m_model; }
    QMenu *contextMenu() const { return m_menu; }
    QPushButton *addButton() const { return m_add; }
    QPushButton *editButton() const { return m_edit; }
    QPushButton *deleteButton() const { return m_delete; }
    QPushButton *closeButton() const { return m_close; }
    QAction *refreshAction() const { return m_refreshAction; }
    QAction *deleteAllAction() const { return m_deleteAllAction; }
    // "导出Excel": hidden until a handler is set; the handler gets the list.
    QAction *exportAction() const { return m_exportAction; }
    void setExportHandler(std::function<void(ListView *, QWidget *)> handler);

    // The commands of the buttons and the pop-up menu.
    void addRecord();
    void editRecord();
    void deleteRecord();
    void deleteAll();
    void reload();

    // Refreshes the list and selects the row with this key.
    void showKey(qint64 key);
    int currentRow() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void openEditor(RecordEditDialog::Mode mode);

    TShareDM1 &m_dm;
    SimpleCatalogue m_catalogue;
    ListView *m_view = nullptr;
    SqlListModel *m_model = nullptr;
    QMenu *m_menu = nullptr;
    QPushButton *m_add = nullptr;
    QPushButton *m_edit = nullptr;
    QPushButton *m_delete = nullptr;
    QPushButton *m_close = nullptr;
    QAction *m_refreshAction = nullptr;
    QAction *m_deleteAllAction = nullptr;
    QAction *m_exportAction = nullptr;
    std::function<void(ListView *, QWidget *)> m_exportHandler;
};

// The edit dialog of one flat catalogue row: name and mnemonic code.
class SimpleCatalogueEditDialog : public RecordEditDialog
{
    Q_OBJECT
public:
    // rowValues gives name and code of a list row; keyOfRow its key.
    SimpleCatalogueEditDialog(TShareDM1 &dm, CatalogueKind kind, Mode mode, ListAccess list,
                              std::function<CatalogueRow(int)> rowValues, QWidget *parent = nullptr);

    QLineEdit *nameEdit() const { return m_name; }
    QLineEdit *codeEdit() const { return m_code; }
    QLabel *nameLabel() const { return m_nameLabel; }
    qint64 currentKey() const { return m_original.key; }

protected:
    void clearFields() override;
    void loadRow(int row) override;
    bool isDirty() const override;
    qint64 saveRecord(Mode mode) override;
    QWidget *firstField() const override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void fillMnemonic();

    SimpleCatalogue m_catalogue;
    std::function<CatalogueRow(int)> m_rowValues;
    CatalogueRow m_original;
    QLabel *m_nameLabel = nullptr;
    QLineEdit *m_name = nullptr;
    QLineEdit *m_code = nullptr;
};

// The menu commands "收费单位", "收款方式" and "收据备注".
void OpenSimpleCatalogue(TShareDM1 &dm, CatalogueKind kind, QWidget *parent);

} // namespace qelvo
