#pragma once

class QEvent;
class QObject;
class QWidget;

namespace qelvo {

// An editable combo box takes the keys itself and hands them to its line edit directly, past
// any event filter on that edit; Enter handling therefore watches both and treats the edit as
// the combo.
void WatchEnterKeys(QWidget *field, QObject *filter);
// The field a watched object stands for: the combo box for its line edit, else the object.
QWidget *EnterKeyField(QObject *watched);
bool IsEnterKeyPress(const QEvent *event);

} // namespace qelvo
