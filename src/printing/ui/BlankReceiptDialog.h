#pragma once

#include <QDialog>

class QComboBox;
class QLineEdit;
class QPushButton;

namespace qelvo {

class TShareDM1;

// "打印空白单据": blank pre-printed forms through a chosen style, any number of copies.
class BlankReceiptDialog : public QDialog
{
    Q_OBJECT

public:
    explicit BlankReceiptDialog(TShareDM1 &dm, QWidget *parent = nullptr);

    QComboBox *styleBox() const { return m_style; }
    QLineEdit *copiesEdit() const { return m_copies; }
    QPushButton *printButton() const { return m_print; }
    QPushButton *exitButton() const { return m_exit; }

public Q_SLOTS:
    void print();

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void loadStyles();
    void normalizeCopies();

    TShareDM1 &m_dm;
    QComboBox *m_style = nullptr;
    QLineEdit *m_copies = nullptr;
    QPushButton *m_print = nullptr;
    QPushButton *m_exit = nullptr;
};

// Opens the dialog modally on the shared data module.
void OpenBlankReceiptDialog(TShareDM1 &dm, QWidget *parent);

} // namespace qelvo
