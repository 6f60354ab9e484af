#pragma once

#include "reports/BillQuery.h"
#include "widgets/ListWindow.h"

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace qelvo {

class TShareDM1;

// "短信查询": the messages the logged-in operator queued, newest first, with their state.
class SmsListWindow : public ListWindow
{
    Q_OBJECT
public:
    explicit SmsListWindow(TShareDM1 &dm, QWidget *parent = nullptr);

    QComboBox *periodBox() const { return m_period; }
    QLineEdit *keywordEdit() const { return m_keyword; }
    QPushButton *searchButton() const { return m_search; }
    QPushButton *deleteButton() const { return m_delete; }
    QPlainTextEdit *contentView() const { return m_content; }

public Q_SLOTS:
    void search();
    void deleteRows();

private:
    void applyCondition(const SqlCondition &condition);
    void showContent(int row);

    TShareDM1 &m_dm;
    QComboBox *m_period = nullptr;
    QLineEdit *m_keyword = nullptr;
    QPushButton *m_search = nullptr;
    QPushButton *m_delete = nullptr;
    QPlainTextEdit *m_content = nullptr;
};

} // namespace qelvo
