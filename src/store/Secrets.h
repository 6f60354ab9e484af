#pragma once

#include <QString>

#include <optional>

namespace qelvo::Secrets {

// Passwords the program must send on (mail, FTP, SMS gateway) are stored sealed with a key
// that lives in its own file, readable only by the user and never part of a backup, so a
// copied config.ini or archive does not give them away.
inline constexpr const char *kKeyFileName = "secret.key";

// The key file in use: ProgramPath(kKeyFileName) unless a test set another.
QString KeyFilePath();
void SetKeyFilePath(const QString &path);

// "enc1:" + base64(nonce | ciphertext); an empty text stays empty. Creates the key file on
// first use. An empty result with a non-empty input means the key file cannot be written.
QString Seal(const QString &plain);

// The plain text of a sealed value. A value without the "enc1:" mark is an old clear-text
// setting and is returned as it is (it is sealed the next time it is saved). Nothing when the
// value does not open with this key (another machine's key, damaged text).
std::optional<QString> Open(const QString &stored);

bool IsSealed(const QString &stored);

} // namespace qelvo::Secrets
