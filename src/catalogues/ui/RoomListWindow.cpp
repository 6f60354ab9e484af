/*
 * Sets up the room list as the record list window for the rooms catalogue, plus a factory for the
 * menu.
 */
#include "catalogues/ui/RoomListWindow.h"

namespace qelvo {

RoomListWindow::RoomListWindow(TShareDM1 &dm, QWidget *parent)
    : RecordListWindow(dm, RecordCatalogueKind::Rooms, parent)
{ }

QWidget *CreateRoomListWindow(TShareDM1 &dm)
{
    return new RoomListWindow(dm);
}

} // namespace qelvo
