/*
 * Customer list window: a record list fixed to the customer catalogue, with a factory for the
 * menu.
 */
#include "catalogues/ui/CustomerListWindow.h"

namespace qelvo {

CustomerListWindow::CustomerListWindow(TShareDM1 &dm, QWidget *parent)
    : RecordListWindow(dm, RecordCatalogueKind::Customers, parent)
{ }

QWidget *CreateCustomerListWindow(TShareDM1 &dm)
{
    return new CustomerListWindow(dm);
}

} // namespace qelvo
