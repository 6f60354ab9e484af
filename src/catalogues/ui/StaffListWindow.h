#pragma once

#include "lists/ui/ListWindow.h"

namespace qelvo {

class TShareDM1;

// "员工目录": the staff list with its edit dialog.
class StaffListWindow : public ListWindow
{
    Q_OBJECT
public:
    explicit StaffListWindow(TShareDM1 &dm, QWidget *parent = nullptr);

    void addStaff();
    void editStaff();
    void deleteStaff();

private:
    void openDialog(bool editing);
    void selectKey(qint64 key);

    TShareDM1 &m_dm;
};

} // namespace qelvo
