#pragma once

#include "store/DataSource.h"

namespace qelvo {

class TShareDM1;

namespace Schema {

enum class ConnectOutcome { Connected, Created };

// Connects dm to source as start-up does: a missing data file is created, and an empty server
// database (no tables in its current schema) gets the schema and seed rows first. Created when
// this call made the file or the schema. Throws DbError when the server cannot be reached, its
// database holds something else (left untouched), or the data cannot be opened.
ConnectOutcome ConnectConfigured(TShareDM1 &dm, const DataSource &source);

} // namespace Schema
} // namespace qelvo
