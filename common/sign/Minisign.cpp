// SPDX-License-Identifier: GPL-2.0-or-later
#include "Minisign.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QSaveFile>

#include <sodium.h>

#include <mutex>

namespace Minisign {

namespace {

// Algorithm tags of the formats.
const QByteArray kAlgLegacy("Ed", 2);    // signature over the data itself
// SignatureText always writes this tag, so Sign and SignFile only produce prehashed signatures,
// while ParseSignature accepts both tags when verifying.
const QByteArray kAlgPrehashed("ED", 2); // signature over BLAKE2b-512 of the data
// Tag that ParseSecretKey expects at bytes 4..5 of a decoded secret key file, and that
// GenerateKeyPair writes there.
const QByteArray kChecksumAlg("B2", 2);
// Prefixes of the first and third signature lines; the trusted comment is the text after kTrusted,
// taken without the prefix.
const QByteArray kUntrusted("untrusted comment: ");
const QByteArray kTrusted("trusted comment: ");

// Length of the key id; CheckEnvelope compares it byte for byte with the key's id to reject a
// signature made with another key.
constexpr int kKeyIdBytes = 8;
constexpr int kPublicBytes = crypto_sign_PUBLICKEYBYTES;   // 32
constexpr int kSecretBytes = crypto_sign_SECRETKEYBYTES;   // 64
constexpr int kSigBytes = crypto_sign_BYTES;               // 64
constexpr int kHashBytes = crypto_generichash_BYTES_MAX;   // 64
// Secret key file: alg, kdf alg, checksum alg, salt, opslimit, memlimit, key id, key, checksum.
constexpr int kSecretFileBytes = 2 + 2 + 2 + 32 + 8 + 8 + kKeyIdBytes + kSecretBytes + 32;

// Stores the message only when the caller passed an error pointer, and returns false so callers
// can write "return Fail(...)".
bool Fail(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

// sodium_init runs once per process through call_once, and its result is cached, so every later
// call returns the same answer, even when several threads call at once.
bool InitSodium()
{
    static std::once_flag once;
    static bool ok = false;
    std::call_once(once, [] { ok = sodium_init() >= 0; });
    return ok;
}

// Views the bytes as unsigned char for libsodium without copying; the non-const overload goes
// through data(), which detaches a shared QByteArray so writes land in this array only.
const unsigned char *U(const QByteArray &b)
{
    return reinterpret_cast<const unsigned char *>(b.constData());
}

unsigned char *U(QByteArray &b)
{
    return reinterpret_cast<unsigned char *>(b.data());
}

// Surrounding whitespace is trimmed, and AbortOnBase64DecodingErrors makes any invalid character
// fail instead of being skipped; out is left untouched on failure.
bool DecodeBase64(const QByteArray &text, QByteArray *out)
{
    const auto r = QByteArray::fromBase64Encoding(text.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    if (!r)
        return false;
    *out = r.decoded;
    return true;
}

// The lines of a text, without their ends.
QList<QByteArray> Lines(const QByteArray &text)
{
    // Dropping a trailing CR makes CRLF files parse like LF ones; trailing empty lines are
    // removed, so "a\nb\n" gives two lines rather than three, while empty lines inside are kept.
    QList<QByteArray> lines = text.split('\n');
    for (QByteArray &l : lines)
        if (l.endsWith('\r'))
            l.chop(1);
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// Comments go into the files as single lines, so a line break inside one would shift the fixed
// line layout that ParseSignature reads.
bool SingleLine(const QString &text)
{
    return !text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r'));
}

struct ParsedSignature {
    QByteArray alg;
    QByteArray keyId;
    QByteArray sig;
    QByteArray trustedComment;
    QByteArray globalSig;
};

bool ParseSignature(const QByteArray &text, ParsedSignature *out, QString *error)
{
    const QList<QByteArray> lines = Lines(text);
    if (lines.size() < 4)
        return Fail(error, QStringLiteral("signature file is incomplete"));
    if (!lines[0].startsWith(kUntrusted))
        return Fail(error, QStringLiteral("signature file lacks its untrusted comment"));
    QByteArray raw;
    if (!DecodeBase64(lines[1], &raw) || raw.size() != 2 + kKeyIdBytes + kSigBytes)
        return Fail(error, QStringLiteral("signature is not readable"));
    if (!lines[2].startsWith(kTrusted))
        return Fail(error, QStringLiteral("signature file lacks its trusted comment"));
    QByteArray global;
    if (!DecodeBase64(lines[3], &global) || global.size() != kSigBytes)
        return Fail(error, QStringLiteral("comment signature is not readable"));
    out->alg = raw.left(2);
    out->keyId = raw.mid(2, kKeyIdBytes);
    out->sig = raw.mid(2 + kKeyIdBytes);
    out->trustedComment = lines[2].mid(kTrusted.size());
    out->globalSig = global;
    if (out->alg != kAlgLegacy && out->alg != kAlgPrehashed)
        return Fail(error, QStringLiteral("unknown signature algorithm"));
    return true;
}

// Checks everything but the data's own signature: key, algorithm and the
// signature over the trusted comment.
bool CheckEnvelope(const ParsedSignature &s, const PublicKey &key, QString *error)
{
    if (!key.IsValid())
        return Fail(error, QStringLiteral("no valid public key"));
    if (s.keyId != key.keyId)
        return Fail(error, QStringLiteral("signed with another key"));
    // The comment signature covers the 64-byte data signature followed by the trusted comment
    // bytes, so altering the comment, or pairing it with another data signature, fails here.
    QByteArray signedComment = s.sig + s.trustedComment;
    if (crypto_sign_verify_detached(U(s.globalSig), U(signedComment), static_cast<unsigned long long>(signedComment.size()),
                                    U(key.key)) != 0)
        return Fail(error, QStringLiteral("trusted comment signature is invalid"));
    return true;
}

// The caller chooses the message by algorithm: the data itself for the legacy tag, its 64-byte
// hash for the prehashed one.
bool CheckData(const ParsedSignature &s, const QByteArray &message, const PublicKey &key, QString *error)
{
    if (crypto_sign_verify_detached(U(s.sig), U(message), static_cast<unsigned long long>(message.size()), U(key.key))
        != 0)
        return Fail(error, QStringLiteral("signature does not match the data"));
    return true;
}

// Unkeyed BLAKE2b with 64-byte output; HashFile uses the same length and no key, so both give the
// same bytes for the same content.
QByteArray Hash(const QByteArray &data)
{
    QByteArray h(kHashBytes, '\0');
    crypto_generichash(U(h), static_cast<size_t>(h.size()), U(data), static_cast<unsigned long long>(data.size()),
                       nullptr, 0);
    return h;
}

// Streams the file in 256 KiB blocks so large files never sit in memory whole; a read error at any
// point fails the whole hash.
bool HashFile(const QString &file, QByteArray *out, QString *error)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return Fail(error, QStringLiteral("cannot read %1").arg(file));
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, kHashBytes);
    QByteArray buffer(256 * 1024, Qt::Uninitialized);
    for (;;) {
        const qint64 n = f.read(buffer.data(), buffer.size());
        if (n < 0)
            return Fail(error, QStringLiteral("cannot read %1").arg(file));
        if (n == 0)
            break;
        crypto_generichash_update(&state, U(buffer), static_cast<unsigned long long>(n));
    }
    out->resize(kHashBytes);
    crypto_generichash_final(&state, U(*out), kHashBytes);
    return true;
}

// Emits the four lines in the order ParseSignature reads them: the first signature is over the
// hash, the second over that signature plus the UTF-8 trusted comment.
QByteArray SignatureText(const QByteArray &hash, const SecretKey &key, const QString &trustedComment,
                         const QString &untrustedComment)
{
    QByteArray sig(kSigBytes, '\0');
    crypto_sign_detached(U(sig), nullptr, U(hash), static_cast<unsigned long long>(hash.size()), U(key.secret));
    const QByteArray comment = trustedComment.toUtf8();
    const QByteArray signedComment = sig + comment;
    QByteArray global(kSigBytes, '\0');
    crypto_sign_detached(U(global), nullptr, U(signedComment), static_cast<unsigned long long>(signedComment.size()),
                         U(key.secret));
    QByteArray text;
    text += kUntrusted + untrustedComment.toUtf8() + '\n';
    text += (kAlgPrehashed + key.keyId + sig).toBase64() + '\n';
    text += kTrusted + comment + '\n';
    text += global.toBase64() + '\n';
    return text;
}

} // namespace

// In libsodium's Ed25519 secret key the last 32 bytes are the public key, so they form the public
// half; an invalid key gives a default PublicKey.
PublicKey SecretKey::Public() const
{
    PublicKey p;
    if (IsValid()) {
        p.keyId = keyId;
        p.key = secret.mid(32, 32);
    }
    return p;
}

// Accepts a whole key file or just its base64 line: the first non-blank line not starting with the
// untrusted prefix is used. It must decode to 42 bytes (2+8+32) with the legacy tag; out is
// untouched on failure.
bool ParsePublicKey(const QString &text, PublicKey *out, QString *error)
{
    QByteArray line;
    for (const QByteArray &l : Lines(text.toUtf8())) {
        if (l.trimmed().isEmpty() || l.startsWith(kUntrusted))
            continue;
        line = l.trimmed();
        break;
    }
    QByteArray raw;
    if (line.isEmpty() || !DecodeBase64(line, &raw) || raw.size() != 2 + kKeyIdBytes + kPublicBytes
        || raw.left(2) != kAlgLegacy)
        return Fail(error, QStringLiteral("not a minisign public key"));
    out->keyId = raw.mid(2, kKeyIdBytes);
    out->key = raw.mid(2 + kKeyIdBytes);
    return true;
}

// Picks the key line as ParsePublicKey does; the decoded size must be 2+2+2+32+8+8+8+64+32 = 158
// bytes.
bool ParseSecretKey(const QByteArray &fileText, SecretKey *out, QString *error)
{
    if (!InitSodium())
        return Fail(error, QStringLiteral("libsodium cannot start"));
    QByteArray line;
    for (const QByteArray &l : Lines(fileText)) {
        if (l.trimmed().isEmpty() || l.startsWith(kUntrusted))
            continue;
        line = l.trimmed();
        break;
    }
    QByteArray raw;
    if (line.isEmpty() || !DecodeBase64(line, &raw) || raw.size() != kSecretFileBytes || raw.left(2) != kAlgLegacy
        || raw.mid(4, 2) != kChecksumAlg)
        return Fail(error, QStringLiteral("not a minisign secret key"));
    // A zero KDF tag marks an unencrypted key; any other tag is refused rather than decrypted.
    if (raw.mid(2, 2) != QByteArray(2, '\0'))
        return Fail(error, QStringLiteral("the secret key is protected by a password"));
    // 52 bytes of tags, salt and limits precede the key id; the 64-byte secret follows at 60.
    const int at = 2 + 2 + 2 + 32 + 8 + 8;
    SecretKey k;
    k.keyId = raw.mid(at, kKeyIdBytes);
    k.secret = raw.mid(at + kKeyIdBytes, kSecretBytes);
    // The public half inside the secret key must belong to its seed.
    QByteArray pk(kPublicBytes, '\0'), sk(kSecretBytes, '\0');
    // Derives a key pair from the first 32 bytes (the seed); the result equals the stored secret
    // only when its public half belongs to that seed.
    crypto_sign_seed_keypair(U(pk), U(sk), U(k.secret));
    if (sk != k.secret)
        return Fail(error, QStringLiteral("the secret key is damaged"));
    *out = k;
    return true;
}

// Both files begin with the comment as the untrusted line; the secret file has a zero KDF tag,
// zeroed salt and limits, a random 8-byte id, the key, and a 32-byte hash over alg+id+key. Returns
// false with outputs untouched if libsodium fails or the comment has a line break.
bool GenerateKeyPair(QByteArray *publicFile, QByteArray *secretFile, const QString &comment)
{
    if (!InitSodium() || !SingleLine(comment))
        return false;
    QByteArray pk(kPublicBytes, '\0'), sk(kSecretBytes, '\0'), id(kKeyIdBytes, '\0');
    crypto_sign_keypair(U(pk), U(sk));
    randombytes_buf(U(id), static_cast<size_t>(id.size()));
    const QByteArray c = comment.toUtf8();
    *publicFile = kUntrusted + c + '\n' + (kAlgLegacy + id + pk).toBase64() + '\n';
    QByteArray raw = kAlgLegacy + QByteArray(2, '\0') + kChecksumAlg + QByteArray(32 + 8 + 8, '\0') + id + sk;
    QByteArray check(32, '\0');
    const QByteArray summed = kAlgLegacy + id + sk;
    crypto_generichash(U(check), 32, U(summed), static_cast<unsigned long long>(summed.size()), nullptr, 0);
    raw += check;
    *secretFile = kUntrusted + c + '\n' + raw.toBase64() + '\n';
    return true;
}

// Only the base64 line, with no comment line; ParsePublicKey accepts it on its own.
QString PublicKeyText(const PublicKey &key)
{
    return QString::fromLatin1((kAlgLegacy + key.keyId + key.key).toBase64());
}

// The envelope is checked before the data, and the trusted comment is handed out only after every
// check has passed.
bool Verify(const QByteArray &data, const QByteArray &signatureText, const PublicKey &key, QString *trustedComment,
            QString *error)
{
    if (!InitSodium())
        return Fail(error, QStringLiteral("libsodium cannot start"));
    ParsedSignature s;
    if (!ParseSignature(signatureText, &s, error) || !CheckEnvelope(s, key, error))
        return false;
    if (!CheckData(s, s.alg == kAlgPrehashed ? Hash(data) : data, key, error))
        return false;
    if (trustedComment)
        *trustedComment = QString::fromUtf8(s.trustedComment);
    return true;
}

bool VerifyFile(const QString &file, const QString &signatureFile, const PublicKey &key, QString *trustedComment,
                QString *error)
{
    if (!InitSodium())
        return Fail(error, QStringLiteral("libsodium cannot start"));
    QFile sigFile(signatureFile);
    // A signature file is a few lines; anything big is not one.
    if (!sigFile.open(QIODevice::ReadOnly) || sigFile.size() > 64 * 1024)
        return Fail(error, QStringLiteral("no signature %1").arg(signatureFile));
    ParsedSignature s;
    if (!ParseSignature(sigFile.readAll(), &s, error) || !CheckEnvelope(s, key, error))
        return false;
    QByteArray message;
    // Prehashed signatures are checked against the streamed hash; legacy ones need the whole file
    // read into memory.
    if (s.alg == kAlgPrehashed) {
        if (!HashFile(file, &message, error))
            return false;
    } else {
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly))
            return Fail(error, QStringLiteral("cannot read %1").arg(file));
        message = f.readAll();
    }
    if (!CheckData(s, message, key, error))
        return false;
    if (trustedComment)
        *trustedComment = QString::fromUtf8(s.trustedComment);
    return true;
}

QByteArray Sign(const QByteArray &data, const SecretKey &key, const QString &trustedComment,
                const QString &untrustedComment)
{
    // Failure gives an empty array with no message; the untrusted comment must also be a single
    // line.
    if (!InitSodium() || !key.IsValid() || !SingleLine(trustedComment) || !SingleLine(untrustedComment))
        return QByteArray();
    return SignatureText(Hash(data), key, trustedComment, untrustedComment);
}

bool SignFile(const QString &file, const QString &signatureFile, const SecretKey &key, const QString &trustedComment,
              QString *error)
{
    if (!InitSodium())
        return Fail(error, QStringLiteral("libsodium cannot start"));
    if (!key.IsValid() || !SingleLine(trustedComment))
        return Fail(error, QStringLiteral("no valid key or comment"));
    QByteArray hash;
    if (!HashFile(file, &hash, error))
        return false;
    // The untrusted comment line is always this fixed text.
    const QByteArray text = SignatureText(hash, key, trustedComment,
                                          QStringLiteral("signature from QorTessaro update key"));
    // QSaveFile writes to a temporary and replaces signatureFile only on commit, so a failed write
    // leaves any earlier signature in place.
    QSaveFile out(signatureFile);
    if (!out.open(QIODevice::WriteOnly) || out.write(text) != text.size() || !out.commit())
        return Fail(error, QStringLiteral("cannot write %1").arg(signatureFile));
    return true;
}

// For ("a.zip", "1.2", 100) this gives "timestamp:100 version:1.2 file:a.zip"; arg(version, name)
// fills %2 and %3.
QString UpdateComment(const QString &name, const QString &version, qint64 timestamp)
{
    return QStringLiteral("timestamp:%1 version:%2 file:%3").arg(timestamp).arg(version, name);
}

// The leading space lets " file:" match at the very start; the name is everything after the first
// " file:", so it may contain spaces. For "timestamp:100 version:1.2 file:my app.zip" this yields
// "my app.zip" and "1.2"; if "version:" appears twice, the last one wins.
bool ParseUpdateComment(const QString &comment, QString *name, QString *version)
{
    const QString fileKey = QStringLiteral(" file:");
    const QString text = QLatin1Char(' ') + comment;
    const qsizetype at = text.indexOf(fileKey);
    if (at < 0)
        return false;
    const QString file = text.mid(at + fileKey.size());
    QString ver;
    bool hasVersion = false;
    for (const QString &part : text.left(at).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (part.startsWith(QLatin1String("version:"))) {
            ver = part.mid(8);
            hasVersion = true;
        }
    }
    if (file.isEmpty() || !hasVersion)
        return false;
    if (name)
        *name = file;
    if (version)
        *version = ver;
    return true;
}

// The parse result is dropped; when the built-in text does not parse, the returned key is the
// default-constructed one.
PublicKey BuiltInUpdateKey()
{
    PublicKey key;
    ParsePublicKey(BuiltInUpdateKeyText(), &key);
    return key;
}

} // namespace Minisign
