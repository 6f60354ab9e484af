#pragma once

#include <QString>

namespace qelvo::Passwords {

// Login passwords are kept as salted Argon2id hashes. Passwords compare without regard
// to letter case, as they always have, so the text is case-folded before hashing.
QString Hash(const QString &password);

// A stored value of '' (a cleared password) accepts only an empty entry; any other
// value must be a hash made by Hash(). (A null column means "no password set" and is
// decided by the caller.)
bool Verify(const QString &stored, const QString &typed);

// Random token (URL-safe text) and its one-way digest, for the remembered login.
QString NewToken();
QString TokenDigest(const QString &token);

} // namespace qelvo::Passwords
