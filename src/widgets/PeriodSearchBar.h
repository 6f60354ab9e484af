#pragma once

#include <QWidget>

class QComboBox;
class QLineEdit;
class QPushButton;
class QHBoxLayout;

namespace qelvo {

// The row above a log-like list: "查询范围：" with its periods, "关键词：" and "查询". Enter in
// the keyword searches as the button does; a screen adds its own buttons after "查询".
class PeriodSearchBar : public QWidget
{
    Q_OBJECT

public:
    explicit PeriodSearchBar(const QStringList &periods, QWidget *parent = nullptr);

    QComboBox *periodBox() const { return m_period; }
    QLineEdit *keywordEdit() const { return m_keyword; }
    QPushButton *searchButton() const { return m_search; }

    // A button of the screen's own, after the ones already there.
    QPushButton *addButton(const QString &text);

Q_SIGNALS:
    // A period was picked from the list: screens show it without the keyword.
    void periodActivated(int index);
    // "查询" or Enter in the keyword.
    void searchRequested();

private:
    QComboBox *m_period = nullptr;
    QLineEdit *m_keyword = nullptr;
    QPushButton *m_search = nullptr;
    QHBoxLayout *m_layout = nullptr;
};

} // namespace qelvo
