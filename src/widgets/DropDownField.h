#pragma once

#include <QWidget>

class QLineEdit;
class QToolButton;

namespace qelvo {

// A text field with a drop-down arrow beside it that never takes the focus; what the arrow
// opens (a result list, a dialog) is the subclass's.
class DropDownField : public QWidget
{
    Q_OBJECT

public:
    explicit DropDownField(QWidget *parent = nullptr);

    QLineEdit *lineEdit() const { return m_edit; }
    // A read-only field shows its text but neither takes typing nor opens its arrow.
    void setReadOnly(bool readOnly);
    bool isReadOnly() const;

Q_SIGNALS:
    void arrowClicked();

private:
    QLineEdit *m_edit = nullptr;
    QToolButton *m_arrow = nullptr;
};

} // namespace qelvo
