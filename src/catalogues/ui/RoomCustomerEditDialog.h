#pragma once

#include "catalogues/RoomsCustomers.h"
#include "widgets/RecordEditDialog.h"

#include <QHash>

class QComboBox;
class QLineEdit;

namespace qelvo {

class CategoryPicker;
class TShareDM1;

// "房间资料" and "客户资料": one room or customer, fields in the catalogue's order.
class RecordCatalogueEditDialog : public RecordEditDialog
{
    Q_OBJECT
public:
    // keyOfRow gives the key of a list row; for a new record the category chosen in the
    // list's tree is given as newCategoryKey/newCategoryName (0: none).
    RecordCatalogueEditDialog(TShareDM1 &dm, RecordCatalogueKind kind, Mode mode, ListAccess list,
                              std::function<qint64(int)> keyOfRow, qint64 newCategoryKey = 0,
                              const QString &newCategoryName = {}, QWidget *parent = nullptr);
    ~RecordCatalogueEditDialog() override;

    const RecordCatalogueDescriptor &descriptor() const { return m_desc; }

    // The text box of a text column ("tablecode", "name", "price"...); nullptr for others.
    QLineEdit *edit(const QString &column) const { return m_edits.value(column); }
    QLineEdit *codeEdit() const { return edit(QStringLiteral("tablecode")); }
    QLineEdit *nameEdit() const { return edit(QStringLiteral("name")); }
    QLineEdit *namecodeEdit() const { return edit(QStringLiteral("namecode")); }
    QLineEdit *priceEdit() const { return m_price; }
    QComboBox *unitBox() const { return m_unit; } // rooms only
    CategoryPicker *categoryPicker() const { return m_category; }

protected:
    void clearFields() override;
    void loadRow(int row) override;
    bool isDirty() const override;
    qint64 saveRecord(Mode mode) override;
    QWidget *firstField() const override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    CatalogueRecord current() const;
    void showRecord(const CatalogueRecord &record);
    void leaveCode();
    void leaveName();
    void leaveNamecode();
    void leaveLinkman();
    void fixPrice();
    QLineEdit *textBox(const QString &column) const;

    TShareDM1 &m_dm;
    const RecordCatalogueDescriptor &m_desc;
    std::function<qint64(int)> m_keyOfRow;
    qint64 m_newCategoryKey;
    QString m_newCategoryName;
    CatalogueRecord m_original;
    QHash<QString, QLineEdit *> m_edits;
    QList<QWidget *> m_chain; // Enter order
    CategoryPicker *m_category = nullptr;
    QComboBox *m_unit = nullptr;
    QLineEdit *m_price = nullptr;
};

using TForm_AA_Goods_Edit1 = RecordCatalogueEditDialog;
using TForm_AA_Company_Edit1 = RecordCatalogueEditDialog;

} // namespace qelvo
