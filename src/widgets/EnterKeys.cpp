/*
 * Lets one event filter handle Enter on a field. WatchEnterKeys installs the filter on the field
 * and, for an editable combo, on its line edit too. Inside the filter, EnterKeyField maps the
 * watched object back to the field and IsEnterKeyPress tests the event.
 */
#include "widgets/EnterKeys.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>

namespace qelvo {

void WatchEnterKeys(QWidget *field, QObject *filter)
{
    field->installEventFilter(filter);
    if (auto *combo = qobject_cast<QComboBox *>(field); combo && combo->lineEdit())
        combo->lineEdit()->installEventFilter(filter);
}

QWidget *EnterKeyField(QObject *watched)
{
    auto *w = qobject_cast<QWidget *>(watched);
    if (w && qobject_cast<QLineEdit *>(w)) {
        if (auto *combo = qobject_cast<QComboBox *>(w->parentWidget()); combo && combo->lineEdit() == w)
            return combo;
    }
    return w;
}

bool IsEnterKeyPress(const QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    const int key = static_cast<const QKeyEvent *>(event)->key();
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

} // namespace qelvo
