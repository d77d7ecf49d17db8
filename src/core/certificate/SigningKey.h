#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

struct evp_pkey_st;

// An Ed25519 key as OpenSSL's EVP interface holds it: the private key that
// signs certificates, or only the public key that checks them.
//
// Every installation signs with a key of its own, made on first use and kept
// in $XDG_DATA_HOME/dravoni/ as a PEM file only its owner can read; an
// organisation may name its own key file instead (--key-file, the setting
// CertificateKeyFile). A private key file that others could read is refused:
// anyone who can read it can sign in the owner's name. The private key is
// never printed, logged or written anywhere else.
class SigningKey
{
public:
    // Where a key could not be had, and why, in the user's words.
    struct Failure {
        QString path;
        QString text;
    };

    // The key that signs: keyFile when given, else the setting's file, else
    // the installation's key (made now when there is none yet).
    static std::optional<SigningKey> forSigning(const QString &keyFile, Failure *failure);
    // The installation's key file (it may not exist yet).
    static QString installationKeyPath();
    // A private key from a PEM file, refused unless it is a regular file of
    // the running user that no one else may read or write.
    static std::optional<SigningKey> loadPrivate(const QString &path, bool followLink, Failure *failure);
    // A public key (or the public half of a private key) from PEM text.
    static std::optional<SigningKey> fromPem(const QByteArray &pem);

    bool canSign() const { return m_private; }
    // Ed25519 over message; empty when this key cannot sign.
    QByteArray sign(const QByteArray &message) const;
    bool verify(const QByteArray &message, const QByteArray &signature) const;
    // The public key as PEM (SubjectPublicKeyInfo), as `openssl pkey -pubout` writes it.
    QByteArray publicKeyPem() const;
    // "SHA256:" and the SHA-256 of the public key's DER form in hex, as
    // `openssl pkey -pubin -outform DER | sha256sum` computes it.
    QString fingerprint() const;
    bool samePublicKey(const SigningKey &other) const;

private:
    explicit SigningKey(evp_pkey_st *key, bool isPrivate);
    std::shared_ptr<evp_pkey_st> m_key;
    bool m_private = false;
};
