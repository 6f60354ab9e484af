#pragma once

class QWidget;

namespace qelvo {

class TShareDM1;

// "迁移到服务器": asks for the server, copies this desk's data file into its empty database on a
// thread of its own behind the progress window, shows the comparison and, when everything
// arrived, points this desk at the server from the next start. The data file is kept as it is.
void MigrateToServerCommand(QWidget *owner, TShareDM1 &dm);

} // namespace qelvo
