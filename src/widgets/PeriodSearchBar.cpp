/*
 * Builds the search row left to right: period label and combo, keyword label and stretching field,
 * then the search button. Buttons added later through addButton append to the same layout after
 * it. The combo's activation, the button and Enter in the keyword are forwarded as the widget's
 * own signals.
 */
#include "widgets/PeriodSearchBar.h"

#include "widgets/SearchText.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace qelvo {

PeriodSearchBar::PeriodSearchBar(const QStringList &periods, QWidget *parent)
    : QWidget(parent)
{
    m_period = new QComboBox(this);
    m_period->addItems(periods);
    m_keyword = new QLineEdit(this);
    LimitSearchText(m_keyword);
    m_layout = new QHBoxLayout(this);
    m_layout->setContentsMargins(6, 4, 6, 4);
    m_layout->addWidget(new QLabel(QStringLiteral("查询范围："), this));
    m_layout->addWidget(m_period);
    m_layout->addWidget(new QLabel(QStringLiteral("关键词："), this));
    m_layout->addWidget(m_keyword, 1);
    m_search = addButton(QStringLiteral("查询"));

    // activated rather than currentIndexChanged, so only a pick by the user emits periodActivated,
    // re-picking the current period included.
    connect(m_period, &QComboBox::activated, this, &PeriodSearchBar::periodActivated);
    connect(m_search, &QPushButton::clicked, this, &PeriodSearchBar::searchRequested);
    connect(m_keyword, &QLineEdit::returnPressed, this, &PeriodSearchBar::searchRequested);
}

QPushButton *PeriodSearchBar::addButton(const QString &text)
{
    auto *button = new QPushButton(text, this);
    // Enter belongs to the keyword field, not to whichever button was pressed last.
    button->setAutoDefault(false);
    m_layout->addWidget(button);
    return button;
}

} // namespace qelvo
