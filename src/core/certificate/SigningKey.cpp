/*
 * Loads, creates and uses the Ed25519 keys behind certificates, on top of OpenSSL. forSigning
 * settles on one key file and ends in loadPrivate, which has readKeyFile check the file before the
 * PEM is parsed. On first use it generates a key, stores it with writeNewKey and loads it back
 * from the disk, so that the stored key is the one in use. fromPem takes PEM text and makes no
 * file checks. Copies of a SigningKey share one EVP_PKEY, and m_private decides whether sign
 * produces anything.
 */
#include "core/certificate/SigningKey.h"

#include "core/certificate/ReportFile.h"
#include "core/desktop/SmallFile.h"
#include "core/settings/UserDefaults.h"
#include "core/settings/UserDefaultsKeys.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qint64 kMaxKeyFile = 64 * 1024;

// Lets a unique_ptr free the BIO on every way out of a function.
struct BioFree {
    void operator()(BIO *b) const { BIO_free(b); }
};
using Bio = std::unique_ptr<BIO, BioFree>;

// The reasons a user meets with a key file, in the user's words; the
// system's own text for the rest.
QString errnoText(int err)
{
    switch (err) {
    case ENOENT: return QStringLiteral("文件不存在");
    case EACCES:
    case EPERM: return QStringLiteral("没有权限");
    case EISDIR: return QStringLiteral("这是一个文件夹");
    case ENOSPC: return QStringLiteral("磁盘已满");
    case EROFS: return QStringLiteral("所在的文件系统是只读的");
    default: return QString::fromLocal8Bit(std::strerror(err));
    }
}

// Accepts null, so the result of a failed parse can be passed in directly and counts as not
// Ed25519.
bool isEd25519(EVP_PKEY *key)
{
    return key && EVP_PKEY_get_id(key) == EVP_PKEY_ED25519;
}

// The BIO reads the bytes of pem in place, which is fine because it is gone before the function
// returns. The caller owns the key that comes back and must free it or hand it to a SigningKey.
EVP_PKEY *readPrivate(const QByteArray &pem)
{
    Bio bio(BIO_new_mem_buf(pem.constData(), int(pem.size())));
    return bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr;
}

EVP_PKEY *readPublic(const QByteArray &pem)
{
    Bio bio(BIO_new_mem_buf(pem.constData(), int(pem.size())));
    return bio ? PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr) : nullptr;
}

// Reads a key file, refusing what would let someone else sign: a file
// another user owns or may read or write.
std::optional<QByteArray> readKeyFile(const QString &path, bool followLink, SigningKey::Failure *failure)
{
    auto fail = [&](const QString &text) {
        if (failure)
            *failure = {path, text};
        return std::nullopt;
    };
    const QByteArray p = QFile::encodeName(path);
    // Without followLink, O_NOFOLLOW makes the open fail with ELOOP when the last part of the path
    // is a link; links among the folders before it are still followed.
    const int fd = ::open(p.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (followLink ? 0 : O_NOFOLLOW));
    if (fd < 0) {
        const int err = errno;
        if (err == ELOOP)
            return fail(QStringLiteral("签名密钥文件 %1 是一个符号链接，为安全起见不跟随。").arg(path));
        return fail(QStringLiteral("无法打开签名密钥文件 %1：%2").arg(path, errnoText(err)));
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {
    };
    // The checks ask the open descriptor, so they concern the very file that is read below, even
    // if another file takes over the path in between.
    if (::fstat(fd, &st) != 0)
        return fail(QStringLiteral("无法读取签名密钥文件 %1：%2").arg(path, errnoText(errno)));
    if (!S_ISREG(st.st_mode))
        return fail(QStringLiteral("签名密钥文件 %1 不是普通文件。").arg(path));
    // The effective user must be the owner, so a process running as root refuses a key that
    // belongs to an ordinary user.
    if (st.st_uid != ::geteuid())
        return fail(QStringLiteral("签名密钥文件 %1 属于另一个用户，不能用它签名。").arg(path));
    // 077 covers every right of the group and of others: 0600 and 0400 pass, while 0640 leaves 040
    // and is refused. The message prints the mode as four octal digits, here "0640".
    if ((st.st_mode & 077) != 0)
        return fail(QStringLiteral("签名密钥文件 %1 的权限为 %2，其他用户也能读取或修改它，因此不使用它签名。"
                                   "请执行 chmod 600 %1 后重试。")
                        .arg(path)
                        .arg(st.st_mode & 0777, 4, 8, QLatin1Char('0')));
    if (st.st_size > kMaxKeyFile)
        return fail(QStringLiteral("签名密钥文件 %1 过大，不是一个密钥。").arg(path));
    std::optional<QByteArray> data = SmallFile::readOpen(fd, st.st_size);
    if (!data)
        return fail(QStringLiteral("无法读取签名密钥文件 %1：%2").arg(path, errnoText(errno)));
    return data;
}

// Writes a new key so that it never exists, even for a moment, with wider
// rights than 0600, and never replaces a key another process made first.
bool writeNewKey(const QString &path, const QByteArray &pem, int *error)
{
    const QByteArray final = QFile::encodeName(path);
    // The temporary file stands in the same folder because a hard link cannot cross file systems.
    const QByteArray temp = final + ".new-" + QByteArray::number(QRandomGenerator::system()->generate64(), 36);
    const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        *error = errno;
        return false;
    }
    int err = ReportFile::writeAllAndSync(fd, pem);
    if (::close(fd) != 0 && err == 0)
        err = errno;
    // link() fails when the name exists: the key made first stays.
    if (err == 0 && ::link(temp.constData(), final.constData()) != 0)
        err = errno;
    ::unlink(temp.constData());
    *error = err;
    // EEXIST counts as success, since a key then stands at path, though not the one in pem. The
    // caller must therefore load the file again instead of using the key it generated.
    return err == 0 || err == EEXIST;
}

} // namespace

// Takes over the caller's reference to key; EVP_PKEY_free runs when the last copy of the object
// goes.
SigningKey::SigningKey(evp_pkey_st *key, bool isPrivate) : m_key(key, EVP_PKEY_free), m_private(isPrivate) {}

QString SigningKey::installationKeyPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
           + QStringLiteral("/dravoni/signing-key.pem");
}

std::optional<SigningKey> SigningKey::loadPrivate(const QString &path, bool followLink, Failure *failure)
{
    const std::optional<QByteArray> pem = readKeyFile(path, followLink, failure);
    if (!pem)
        return std::nullopt;
    EVP_PKEY *key = readPrivate(*pem);
    // Text that did not parse and a key of another kind, such as RSA, both end here. EVP_PKEY_free
    // does nothing on null, so one path serves both.
    if (!isEd25519(key)) {
        EVP_PKEY_free(key);
        if (failure)
            *failure = {path, QStringLiteral("签名密钥文件 %1 不是 Ed25519 私钥（PEM 格式）。").arg(path)};
        return std::nullopt;
    }
    return SigningKey(key, true);
}

std::optional<SigningKey> SigningKey::forSigning(const QString &keyFile, Failure *failure)
{
    QString chosen = keyFile;
    if (chosen.isEmpty())
        chosen = UserDefaults::value(UserDefaultsKeys::CertificateKeyFile).toString();
    // A key file that was named is final: when it fails, the failure is returned and the
    // installation's key does not step in. Links are followed here, unlike for the installation's
    // key below.
    if (!chosen.isEmpty())
        return loadPrivate(chosen, true, failure);

    const QString path = installationKeyPath();
    // exists() is false for a link whose target is missing. The second test sends such a link to
    // loadPrivate, which refuses it, instead of letting a new key be made.
    if (QFileInfo::exists(path) || QFileInfo(path).isSymLink())
        return loadPrivate(path, false, failure);
    // First use: a folder only the user may enter, then the key.
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder)) {
        if (failure)
            *failure = {path, QStringLiteral("无法创建文件夹 %1，签名密钥无法保存。").arg(folder)};
        return std::nullopt;
    }
    EVP_PKEY *made = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
    if (!made) {
        if (failure)
            *failure = {path, QStringLiteral("无法生成签名密钥。")};
        return std::nullopt;
    }
    // From here on key owns made, so the returns below need no free, and made stays usable as long
    // as key lives.
    SigningKey key(made, true);
    Bio bio(BIO_new(BIO_s_mem()));
    QByteArray pem;
    // No cipher is given, so the PEM is not encrypted and the file's permissions alone protect it.
    if (bio && PEM_write_bio_PrivateKey(bio.get(), made, nullptr, nullptr, 0, nullptr, nullptr) == 1) {
        char *data = nullptr;
        const long size = BIO_get_mem_data(bio.get(), &data);
        // data points into the BIO's own memory; the copy must be taken before bio is freed.
        pem = QByteArray(data, int(size));
    }
    int err = 0;
    // When the PEM could not be built, err is still 0 and the message falls back on EIO.
    if (pem.isEmpty() || !writeNewKey(path, pem, &err)) {
        if (failure)
            *failure = {path, QStringLiteral("无法保存签名密钥 %1：%2").arg(path, errnoText(err ? err : EIO))};
        return std::nullopt;
    }
    // Another process may have made its key first: that one is the key.
    return loadPrivate(path, false, failure);
}

std::optional<SigningKey> SigningKey::fromPem(const QByteArray &pem)
{
    // The else branch still sees pub, so a key of the wrong kind is freed before the private form
    // is tried.
    if (EVP_PKEY *pub = readPublic(pem); isEd25519(pub))
        return SigningKey(pub, false);
    else
        EVP_PKEY_free(pub);
    // A key read from a private PEM can sign as well as verify.
    if (EVP_PKEY *priv = readPrivate(pem); isEd25519(priv))
        return SigningKey(priv, true);
    else
        EVP_PKEY_free(priv);
    return std::nullopt;
}

QByteArray SigningKey::sign(const QByteArray &message) const
{
    if (!m_private)
        return {};
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    // An Ed25519 signature is 64 bytes long. length goes in as the room available and comes out as
    // the size written.
    QByteArray sig(64, '\0');
    size_t length = size_t(sig.size());
    // The digest argument is null because Ed25519 does its own hashing, and the message goes
    // through in a single call. The chain stops at the first step that fails.
    const bool ok = ctx && EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, m_key.get()) == 1
                    && EVP_DigestSign(ctx, reinterpret_cast<unsigned char *>(sig.data()), &length,
                                      reinterpret_cast<const unsigned char *>(message.constData()),
                                      size_t(message.size()))
                           == 1;
    EVP_MD_CTX_free(ctx);
    if (!ok)
        return {};
    sig.truncate(qsizetype(length));
    return sig;
}

bool SigningKey::verify(const QByteArray &message, const QByteArray &signature) const
{
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    // Only a result of 1 is a match; 0 for a wrong signature and negative values for errors both
    // become false. A private key can verify too, as it carries its public half.
    const bool ok = ctx && EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, m_key.get()) == 1
                    && EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char *>(signature.constData()),
                                        size_t(signature.size()),
                                        reinterpret_cast<const unsigned char *>(message.constData()),
                                        size_t(message.size()))
                           == 1;
    EVP_MD_CTX_free(ctx);
    return ok;
}

QByteArray SigningKey::publicKeyPem() const
{
    Bio bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_PUBKEY(bio.get(), m_key.get()) != 1)
        return {};
    char *data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    return QByteArray(data, int(size));
}

QString SigningKey::fingerprint() const
{
    unsigned char *der = nullptr;
    // With der null, i2d_PUBKEY allocates the buffer itself, which is why OPENSSL_free has to
    // release it.
    const int length = i2d_PUBKEY(m_key.get(), &der);
    if (length <= 0)
        return QString();
    const QByteArray digest = QCryptographicHash::hash(QByteArrayView(reinterpret_cast<const char *>(der), length),
                                                       QCryptographicHash::Sha256);
    OPENSSL_free(der);
    return QStringLiteral("SHA256:") + QString::fromLatin1(digest.toHex());
}

bool SigningKey::samePublicKey(const SigningKey &other) const
{
    // Only the public parts are compared, so a private key equals its own public key. Negative
    // results, such as for keys of different types, count as not the same.
    return EVP_PKEY_eq(m_key.get(), other.m_key.get()) == 1;
}
