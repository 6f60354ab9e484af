#pragma once

#include "catalogues/ui/RecordListWindow.h"

namespace qelvo {

// "客户目录".
class CustomerListWindow : public RecordListWindow
{
    Q_OBJECT
public:
    explicit CustomerListWindow(TShareDM1 &dm, QWidget *parent = nullptr);
};

using TForm_AA_Company = CustomerListWindow;

// For the main window's menu.
QWidget *CreateCustomerListWindow(TShareDM1 &dm);

} // namespace qelvo
