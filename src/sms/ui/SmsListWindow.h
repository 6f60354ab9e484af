#pragma once

#include "lists/ui/ListWindow.h"
#include "store/SqlCondition.h"

class QPlainTextEdit;
class QPushButton;

namespace qelvo {

class PeriodSearchBar;
class TShareDM1;

// "短信查询": the messages the logged-in operator queued, newest first, with their state.
class SmsListWindow : public ListWindow
{
    Q_OBJECT
public:
    explicit SmsListWindow(TShareDM1 &dm, QWidget *parent = nullptr);

    PeriodSearchBar *searchBar() const { return m_bar; }
    QPushButton *resendButton() const { return m_resend; }
    QPushButton *deleteButton() const { return m_delete; }
    QPlainTextEdit *contentView() const { return m_content; }

public Q_SLOTS:
    void search();
    // Failed messages of the checked rows (or the selected one) go back into the queue.
    void resendRows();
    void deleteRows();

private:
    void applyCondition(const SqlCondition &condition);
    void showContent(int row);

    TShareDM1 &m_dm;
    PeriodSearchBar *m_bar = nullptr;
    QPushButton *m_resend = nullptr;
    QPushButton *m_delete = nullptr;
    QPlainTextEdit *m_content = nullptr;
};

} // namespace qelvo
