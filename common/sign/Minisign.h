// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Signatures in minisign's formats (Ed25519, through libsodium): public and
// secret key files, signature files ("<file>.minisig") with their trusted
// comment, verification and signing.
//
// Updates: every update file and description is signed with the update key;
// the trusted comment names the file and its version (UpdateComment), so that
// a signed file cannot be passed off as another file or as another version.

#include <QByteArray>
#include <QString>

namespace Minisign {

struct PublicKey {
    QByteArray keyId; // 8 bytes
    QByteArray key;   // 32 bytes
    bool IsValid() const { return keyId.size() == 8 && key.size() == 32; }
};

struct SecretKey {
    QByteArray keyId;  // 8 bytes
    QByteArray secret; // 64 bytes (libsodium's Ed25519 secret key: seed and public key)
    bool IsValid() const { return keyId.size() == 8 && secret.size() == 64; }
    PublicKey Public() const;
};

// A public key from its base64 line or from the whole ".pub" file.
bool ParsePublicKey(const QString &text, PublicKey *out, QString *error = nullptr);
// A secret key file as minisign writes it without a password (-W). Password-protected
// keys are refused.
bool ParseSecretKey(const QByteArray &fileText, SecretKey *out, QString *error = nullptr);
// A new key pair; the texts are the ".pub" and ".key" files (the secret one unprotected).
bool GenerateKeyPair(QByteArray *publicFile, QByteArray *secretFile, const QString &comment);
// The base64 line of a public key.
QString PublicKeyText(const PublicKey &key);

// Checks a signature file's text against data. True when the signature and the
// trusted comment are made with key; trustedComment receives the comment.
bool Verify(const QByteArray &data, const QByteArray &signatureText, const PublicKey &key,
            QString *trustedComment = nullptr, QString *error = nullptr);
// The same for a file on disk, read in pieces (no size limit for prehashed signatures).
bool VerifyFile(const QString &file, const QString &signatureFile, const PublicKey &key,
                QString *trustedComment = nullptr, QString *error = nullptr);

// A signature file's text for data (prehashed, as minisign makes it by default).
// The comments must be single lines.
QByteArray Sign(const QByteArray &data, const SecretKey &key, const QString &trustedComment,
                const QString &untrustedComment = QStringLiteral("signature from QorTessaro update key"));
// Signs a file on disk into signatureFile (written whole, then renamed into place).
bool SignFile(const QString &file, const QString &signatureFile, const SecretKey &key,
              const QString &trustedComment, QString *error = nullptr);

// The trusted comment of an update file: "timestamp:<seconds> version:<version> file:<name>".
// name is the file's path as the update names it ("Ventrell", "YQ/KavoYQ",
// "Kavo/release/Update.xml"); it is last so that it may hold blanks.
QString UpdateComment(const QString &name, const QString &version, qint64 timestamp);
// Reads such a comment back; false when it names no file.
bool ParseUpdateComment(const QString &comment, QString *name, QString *version);

// The key updates are checked against, built into the programs (see
// common/sign/CMakeLists.txt); and whether it is the development key.
QString BuiltInUpdateKeyText();
bool BuiltInUpdateKeyIsDevelopment();
PublicKey BuiltInUpdateKey();

} // namespace Minisign
