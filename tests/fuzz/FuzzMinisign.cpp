// SPDX-License-Identifier: GPL-2.0-or-later
// Signatures of updates (common/sign, minisign's formats) against the
// development key, whose secret half is committed for development and tests.
// The first byte chooses what the rest is:
//  0: a signature file's text, a NUL, the data. Whenever Verify (or
//     VerifyFile) says "verified", the text holds the key's real signature of
//     that data and of that trusted comment: nothing else ever verifies.
//  1: a mutation, a trusted comment and data. The data is signed with the
//     key (prehashed, or over the data itself), which must verify, from
//     memory and from files, giving the comment back; then one byte of the
//     data, the signature, the comment's signature, the comment or the key is
//     changed, and it must no longer verify.
//  2: key files and trusted comments: a public key that parses writes back to
//     the same key; a secret key that parses signs what its public half
//     verifies; an update comment gives back its file name and version.

#include "FuzzSupport.h"
#include "common/sign/Minisign.h"

#include <QFile>

#include <sodium.h>

namespace {

const Minisign::SecretKey &DevKey()
{
    static const Minisign::SecretKey key = [] {
        QFile f(QStringLiteral(QOR_FUZZ_DEV_KEY));
        Minisign::SecretKey k;
        QString error;
        if (!f.open(QIODevice::ReadOnly) || !Minisign::ParseSecretKey(f.readAll(), &k, &error))
            fuzz::Fail("development key", __FILE__, __LINE__, f.fileName() + QStringLiteral(": ") + error);
        return k;
    }();
    return key;
}

const unsigned char *U(const QByteArray &b)
{
    return reinterpret_cast<const unsigned char *>(b.constData());
}

QByteArray Ed25519(const QByteArray &message)
{
    QByteArray sig(crypto_sign_BYTES, '\0');
    crypto_sign_detached(reinterpret_cast<unsigned char *>(sig.data()), nullptr, U(message),
                         static_cast<unsigned long long>(message.size()), U(DevKey().secret));
    return sig;
}

QByteArray Blake2b512(const QByteArray &data)
{
    QByteArray h(crypto_generichash_BYTES_MAX, '\0');
    crypto_generichash(reinterpret_cast<unsigned char *>(h.data()), static_cast<size_t>(h.size()), U(data),
                       static_cast<unsigned long long>(data.size()), nullptr, 0);
    return h;
}

// The key's own signature of data under an algorithm ("Ed": the data, "ED": its hash).
QByteArray RealSignature(const QByteArray &alg, const QByteArray &data)
{
    return Ed25519(alg == "ED" ? Blake2b512(data) : data);
}

QList<QByteArray> Lines(const QByteArray &text)
{
    QList<QByteArray> lines = text.split('\n');
    for (QByteArray &l : lines)
        if (l.endsWith('\r'))
            l.chop(1);
    return lines;
}

// Whether a signature file's text holds the real signature of data and of the comment.
bool HoldsRealSignature(const QByteArray &text, const QByteArray &data, const QString &comment)
{
    const QByteArray prefix("trusted comment: ");
    QList<QByteArray> sigs;
    QList<QByteArray> globals;
    QList<QByteArray> comments;
    for (const QByteArray &line : Lines(text)) {
        if (line.startsWith(prefix))
            comments << line.mid(prefix.size());
        const auto decoded = QByteArray::fromBase64Encoding(line.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            continue;
        if (decoded.decoded.size() == 2 + 8 + crypto_sign_BYTES)
            sigs << decoded.decoded;
        else if (decoded.decoded.size() == crypto_sign_BYTES)
            globals << decoded.decoded;
    }
    for (const QByteArray &raw : std::as_const(sigs)) {
        const QByteArray alg = raw.left(2);
        if ((alg != "ED" && alg != "Ed") || raw.mid(2, 8) != DevKey().keyId || raw.mid(10) != RealSignature(alg, data))
            continue;
        for (const QByteArray &c : std::as_const(comments))
            if (QString::fromUtf8(c) == comment && globals.contains(Ed25519(raw.mid(10) + c)))
                return true;
    }
    return false;
}

QByteArray SignatureText(const QByteArray &raw, const QByteArray &comment, const QByteArray &global)
{
    return "untrusted comment: fuzz\n" + raw.toBase64() + "\ntrusted comment: " + comment + '\n' + global.toBase64()
           + '\n';
}

void WriteFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    FUZZ_CHECK(f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size(), path);
}

// Verify from memory and from files agree; returns the verdict.
bool VerifyBoth(const QByteArray &data, const QByteArray &text, const Minisign::PublicKey &key, QString *comment)
{
    const QString dataFile = fuzz::WorkDir() + QStringLiteral("/data");
    const QString sigFile = dataFile + QStringLiteral(".minisig");
    WriteFile(dataFile, data);
    WriteFile(sigFile, text);
    QString fromMemory, fromFile, error;
    const bool memory = Minisign::Verify(data, text, key, &fromMemory, &error);
    FUZZ_CHECK(memory || !error.isEmpty(), QStringLiteral("failure without a reason"));
    const bool file = Minisign::VerifyFile(dataFile, sigFile, key, &fromFile);
    // A signature file over 64 KiB is refused from disk without being read.
    FUZZ_CHECK((memory == file && fromMemory == fromFile) || (!file && text.size() > 64 * 1024),
               QStringLiteral("memory %1, file %2: ").arg(memory).arg(file) + error);
    if (comment)
        *comment = fromMemory;
    return memory;
}

void RawSignature(const QByteArray &text, const QByteArray &data)
{
    QString comment;
    if (VerifyBoth(data, text, DevKey().Public(), &comment))
        FUZZ_CHECK(HoldsRealSignature(text, data, comment),
                   QStringLiteral("verified without the key's signature:\n") + QString::fromUtf8(text.left(600)));
}

void Mutated(const QByteArray &in)
{
    if (in.size() < 4)
        return;
    const int kind = static_cast<unsigned char>(in[0]);
    const int position = static_cast<unsigned char>(in[1]);
    const char change = static_cast<char>(in[2] ? in[2] : 1);
    const QByteArray rest = in.mid(3);
    const qsizetype nul = rest.indexOf('\0');
    QByteArray comment = nul < 0 ? rest : rest.left(nul);
    comment.replace('\n', ' ').replace('\r', ' ');
    QByteArray data = nul < 0 ? QByteArray() : rest.mid(nul + 1);

    // The key's signature, in the form minisign makes by default or over the data itself.
    const bool legacy = kind & 0x80;
    const QByteArray alg = legacy ? QByteArray("Ed") : QByteArray("ED");
    QByteArray raw = alg + DevKey().keyId + RealSignature(alg, data);
    QByteArray global = Ed25519(raw.mid(10) + comment);
    const QByteArray text = SignatureText(raw, comment, global);
    if (!legacy)
        FUZZ_CHECK(Minisign::Sign(data, DevKey(), QString::fromUtf8(comment)) .split('\n').mid(1)
                       == text.split('\n').mid(1)
                       || QString::fromUtf8(comment).toUtf8() != comment,
                   QStringLiteral("Sign made another signature"));
    QString back;
    FUZZ_CHECK(VerifyBoth(data, text, DevKey().Public(), &back), QString::fromUtf8(text));
    FUZZ_CHECK(back == QString::fromUtf8(comment), back);

    Minisign::PublicKey key = DevKey().Public();
    auto flip = [&](QByteArray &bytes) {
        if (bytes.isEmpty())
            return false;
        bytes[position % bytes.size()] = static_cast<char>(bytes[position % bytes.size()] ^ change);
        return true;
    };
    bool changed = false;
    switch ((kind & 0x7f) % 6) {
    case 0: changed = flip(data); break;
    case 1: changed = flip(raw); break;
    case 2: changed = flip(global); break;
    case 3: changed = flip(comment); break;
    case 4: changed = flip(key.keyId); break;
    default: changed = flip(key.key); break;
    }
    if (!changed)
        return;
    const QByteArray mutated = SignatureText(raw, comment, global);
    FUZZ_CHECK(!VerifyBoth(data, mutated, key, nullptr),
               QStringLiteral("a changed signature or file verified (kind %1 at %2):\n").arg(kind).arg(position)
                   + QString::fromUtf8(mutated));
}

void KeysAndComments(const QByteArray &in)
{
    const QList<QByteArray> parts = in.split('\0');
    const QString text = QString::fromUtf8(parts.value(0));

    Minisign::PublicKey pub;
    if (Minisign::ParsePublicKey(text, &pub)) {
        FUZZ_CHECK(pub.IsValid(), text);
        Minisign::PublicKey again;
        FUZZ_CHECK(Minisign::ParsePublicKey(Minisign::PublicKeyText(pub), &again) && again.keyId == pub.keyId
                       && again.key == pub.key,
                   text);
    }

    Minisign::SecretKey secret;
    if (Minisign::ParseSecretKey(parts.value(0), &secret)) {
        FUZZ_CHECK(secret.IsValid(), text);
        const QByteArray sig = Minisign::Sign(in, secret, QStringLiteral("fuzz"));
        QString comment;
        FUZZ_CHECK(Minisign::Verify(in, sig, secret.Public(), &comment) && comment == QStringLiteral("fuzz"), text);
    }

    QString name, version;
    if (Minisign::ParseUpdateComment(text, &name, &version))
        FUZZ_CHECK(!name.isEmpty(), text);
    // Written and read back: the name may hold anything on its line, the version no blank.
    QString fileName = QString::fromUtf8(parts.value(1));
    QString fileVersion = QString::fromUtf8(parts.value(2));
    fileName.remove(QLatin1Char('\n')).remove(QLatin1Char('\r'));
    fileVersion = fileVersion.simplified().remove(QLatin1Char(' '));
    if (!fileName.isEmpty()) {
        const QString written = Minisign::UpdateComment(fileName, fileVersion, 1700000000);
        FUZZ_CHECK(Minisign::ParseUpdateComment(written, &name, &version) && name == fileName && version == fileVersion,
                   written + QStringLiteral(" -> [") + name + QStringLiteral("] [") + version + QLatin1Char(']'));
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    if (sodium_init() < 0)
        fuzz::Fail("libsodium", __FILE__, __LINE__, QString());
    DevKey();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray rest = fuzz::Bytes(data + 1, size - 1);
    switch (data[0] % 3) {
    case 0: {
        const qsizetype nul = rest.indexOf('\0');
        RawSignature(nul < 0 ? rest : rest.left(nul), nul < 0 ? QByteArray() : rest.mid(nul + 1));
        break;
    }
    case 1: Mutated(rest); break;
    default: KeysAndComments(rest); break;
    }
    return 0;
}
