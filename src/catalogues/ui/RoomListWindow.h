#pragma once

#include "catalogues/ui/RecordListWindow.h"

namespace qelvo {

// "房间目录".
class RoomListWindow : public RecordListWindow
{
    Q_OBJECT
public:
    explicit RoomListWindow(TShareDM1 &dm, QWidget *parent = nullptr);
};

using TForm_AA_Goods = RoomListWindow;

// For the main window's menu.
QWidget *CreateRoomListWindow(TShareDM1 &dm);

} // namespace qelvo
