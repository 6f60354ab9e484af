/*
 * Wraps libsodium for login passwords and remembered-login tokens. Hash and Verify use the
 * crypto_pwhash string format on case-folded UTF-8 text. NewToken draws 32 random bytes and
 * encodes them as unpadded URL-safe Base64. TokenDigest returns a hex crypto_generichash digest
 * prefixed with "token:". Each function first initialises the library once through ensureSodium.
 */
#include "operators/Passwords.h"

#include <QByteArray>
#include <sodium.h>

namespace qelvo::Passwords {

namespace {
bool ensureSodium()
{
    // The static runs sodium_init once. A failure is kept, and Hash and Verify then keep failing.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

QByteArray normalized(const QString &password)
{
    // Case folding makes "Abc" and "aBC" hash and verify as the same password.
    return password.toCaseFolded().toUtf8();
}
} // namespace

QString Hash(const QString &password)
{
    if (!ensureSodium())
        return {};
    const QByteArray plain = normalized(password);
    // crypto_pwhash_STRBYTES includes the terminating NUL of the ASCII result.
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, plain.constData(), static_cast<unsigned long long>(plain.size()),
                          crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE)
        != 0) {
        return {};
    }
    return QString::fromLatin1(out);
}

bool Verify(const QString &stored, const QString &typed)
{
    if (stored.isEmpty())
        return typed.isEmpty();
    if (!ensureSodium())
        return false;
    const QByteArray hash = stored.toLatin1();
    const QByteArray plain = normalized(typed);
    return crypto_pwhash_str_verify(hash.constData(), plain.constData(), static_cast<unsigned long long>(plain.size()))
        == 0;
}

QString NewToken()
{
    ensureSodium();
    unsigned char bytes[32];
    randombytes_buf(bytes, sizeof bytes);
    // 32 bytes give 43 Base64 characters once the padding is dropped.
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(bytes), sizeof bytes)
                                   .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString TokenDigest(const QString &token)
{
    ensureSodium();
    const QByteArray in = token.toUtf8();
    unsigned char out[crypto_generichash_BYTES];
    crypto_generichash(out, sizeof out, reinterpret_cast<const unsigned char *>(in.constData()),
                       static_cast<unsigned long long>(in.size()), nullptr, 0);
    // crypto_generichash_BYTES is 32, so the digest is "token:" followed by 64 hex characters.
    return QStringLiteral("token:")
        + QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(out), sizeof out).toHex());
}

} // namespace qelvo::Passwords
