/*
 * Builds a line edit with an 18-pixel down-arrow button beside it. Clicks on the arrow are passed
 * on as arrowClicked, and read-only state is kept on the edit, with the arrow disabled to match.
 */
#include "widgets/DropDownField.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QToolButton>

namespace qelvo {

DropDownField::DropDownField(QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_edit = new QLineEdit(this);
    m_arrow = new QToolButton(this);
    m_arrow->setArrowType(Qt::DownArrow);
    m_arrow->setFocusPolicy(Qt::NoFocus);
    m_arrow->setFixedWidth(18);
    layout->addWidget(m_edit);
    layout->addWidget(m_arrow);
    // Focus given to this widget goes to the edit, and the arrow never takes focus, so typing
    // continues after the arrow is clicked.
    setFocusProxy(m_edit);
    connect(m_arrow, &QToolButton::clicked, this, &DropDownField::arrowClicked);
}

void DropDownField::setReadOnly(bool readOnly)
{
    m_edit->setReadOnly(readOnly);
    m_arrow->setEnabled(!readOnly);
}

bool DropDownField::isReadOnly() const
{
    return m_edit->isReadOnly();
}

} // namespace qelvo
