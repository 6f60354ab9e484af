#pragma once

#include "store/DatabaseConfig.h"

#include <QString>

namespace qelvo {

// What a server answers to a trial connection, before a desk is pointed at it.
struct ServerProbe
{
    // Empty: no tables (a new schema is created there); Ours: this program's tables;
    // Foreign: tables of something else, never used.
    enum class State { Empty, Ours, Foreign };

    bool reachable = false;
    QString error; // the server's reason when not reachable
    State state = State::Empty;
};

// Opens a connection of its own with config on the calling thread, looks at the tables of the
// current schema, and closes it again. Never throws.
ServerProbe ProbeServer(const DatabaseConfig &config);

// The operator's text for a probe: "连接成功" with what the database holds, or "连接失败：" and
// the reason.
QString ProbeReport(const ServerProbe &probe);

} // namespace qelvo
