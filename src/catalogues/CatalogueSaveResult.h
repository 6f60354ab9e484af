#pragma once

namespace qelvo {

// What saving one catalogue row came to, for every catalogue's edit dialog and the import.
// Duplicate: the value that must be unique (a name or a code, as the catalogue says) is
// taken already.
enum class CatalogueSaveResult { Saved, Unchanged, EmptyCode, EmptyName, Duplicate, LastAdministrator, Failed };

} // namespace qelvo
