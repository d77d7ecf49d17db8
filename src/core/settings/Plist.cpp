#include "core/settings/Plist.h"

#include "core/log/Log.h"

#include <QDateTime>
#include <QFile>
#include <QSaveFile>

#include <plist/plist.h>

#include <cerrno>
#include <cstring>
#include <unistd.h>

#include <vector>

namespace Plist {
namespace {

// Seconds between the Unix epoch and the property-list epoch (2001-01-01).
constexpr qint64 kPlistEpoch = 978307200;

// Big-endian unsigned integer of width bytes at p.
uint64_t readBE(const uchar *p, int width)
{
    uint64_t v = 0;
    for (int i = 0; i < width; ++i)
        v = (v << 8) | p[i];
    return v;
}

// libplist reads a binary list recursively and has no depth limit of its own,
// so a hostile file could overflow the stack before we see a single node. Walk
// the object table first, without recursion, and refuse what is deeper than
// kMaxDepth or malformed.
bool binaryDepthWithin(const QByteArray &bytes)
{
    const qsizetype n = bytes.size();
    if (n < 8 + 32)
        return false;
    const auto *data = reinterpret_cast<const uchar *>(bytes.constData());
    const uchar *trailer = data + n - 32;
    const int offsetSize = trailer[6];
    const int refSize = trailer[7];
    const uint64_t objects = readBE(trailer + 8, 8);
    const uint64_t top = readBE(trailer + 16, 8);
    const uint64_t tableOffset = readBE(trailer + 24, 8);
    if (offsetSize < 1 || offsetSize > 8 || refSize < 1 || refSize > 8 || objects == 0 || top >= objects
        || tableOffset >= uint64_t(n) || objects > (uint64_t(n) - tableOffset) / uint64_t(offsetSize))
        return false;
    const auto objectAt = [&](uint64_t index, uint64_t *offset) {
        *offset = readBE(data + tableOffset + index * uint64_t(offsetSize), offsetSize);
        return *offset < tableOffset;
    };
    // Shared subtrees are walked once per reference; cap the total so that a
    // list of references to references cannot make the walk itself explode.
    uint64_t budget = 4 * uint64_t(n) + 1024;
    std::vector<std::pair<uint64_t, int>> stack{{top, 1}};
    while (!stack.empty()) {
        const auto [index, depth] = stack.back();
        stack.pop_back();
        if (depth > kMaxDepth || budget-- == 0)
            return false;
        uint64_t off = 0;
        if (!objectAt(index, &off))
            return false;
        const uchar marker = data[off];
        const int kind = marker >> 4;
        // Arrays (0xA), sets (0xB, 0xC) and dictionaries (0xD) hold references.
        if (kind < 0xA || kind > 0xD)
            continue;
        uint64_t count = marker & 0x0F;
        uint64_t pos = off + 1;
        if (count == 0x0F) {
            if (pos >= tableOffset || (data[pos] >> 4) != 0x1)
                return false;
            const int width = 1 << (data[pos] & 0x0F);
            if (width > 8 || pos + 1 + uint64_t(width) > tableOffset)
                return false;
            count = readBE(data + pos + 1, width);
            pos += 1 + uint64_t(width);
        }
        const uint64_t refs = kind == 0xD ? count * 2 : count;
        if (count > uint64_t(n) || pos + refs * uint64_t(refSize) > tableOffset)
            return false;
        for (uint64_t i = 0; i < refs; ++i) {
            const uint64_t ref = readBE(data + pos + i * uint64_t(refSize), refSize);
            if (ref >= objects)
                return false;
            stack.emplace_back(ref, depth + 1);
        }
    }
    return true;
}

// The same for XML: libplist builds and frees its tree recursively. Counting
// the container tags is enough; anything that only looks like one (in a
// comment) can make the count too high, never too low.
bool xmlDepthWithin(const QByteArray &bytes)
{
    int depth = 0;
    const qsizetype n = bytes.size();
    for (qsizetype i = bytes.indexOf('<'); i >= 0 && i + 1 < n; i = bytes.indexOf('<', i + 1)) {
        const bool closing = bytes[i + 1] == '/';
        const qsizetype name = i + (closing ? 2 : 1);
        int len = 0;
        if (bytes.mid(name, 5) == "array")
            len = 5;
        else if (bytes.mid(name, 4) == "dict")
            len = 4;
        if (len == 0 || name + len >= n)
            continue;
        const char after = bytes[name + len];
        if (after != '>' && after != ' ' && after != '\t' && after != '\n' && after != '\r' && after != '/')
            continue;
        const qsizetype end = bytes.indexOf('>', name + len);
        const bool empty = end > 0 && bytes[end - 1] == '/';
        if (closing)
            --depth;
        else if (!empty && ++depth > kMaxDepth)
            return false;
    }
    return true;
}

// Nothing when the tree is deeper than kMaxDepth; depth is the node's own.
std::optional<QVariant> fromNode(plist_t node, int depth)
{
    if (depth > kMaxDepth)
        return std::nullopt;
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t v = 0;
        plist_get_bool_val(node, &v);
        return bool(v);
    }
    case PLIST_UINT: {
        uint64_t v = 0;
        plist_get_uint_val(node, &v);
        // libplist keeps negative integers as their two's complement.
        return qint64(v);
    }
    case PLIST_REAL: {
        double v = 0;
        plist_get_real_val(node, &v);
        return v;
    }
    case PLIST_STRING: {
        // plist_get_string_val aborts the program on a string that holds a
        // NUL byte, which a binary list can: read it with its length instead.
        uint64_t len = 0;
        const char *v = plist_get_string_ptr(node, &len);
        return v ? QString::fromUtf8(v, qsizetype(len)) : QString();
    }
    case PLIST_DATA: {
        char *v = nullptr;
        uint64_t len = 0;
        plist_get_data_val(node, &v, &len);
        const QByteArray b(v, qsizetype(len));
        free(v);
        return b;
    }
    case PLIST_DATE: {
        int32_t sec = 0, usec = 0;
        plist_get_date_val(node, &sec, &usec);
        return QDateTime::fromMSecsSinceEpoch((kPlistEpoch + sec) * 1000 + usec / 1000, Qt::UTC);
    }
    case PLIST_ARRAY: {
        QVariantList list;
        const uint32_t n = plist_array_get_size(node);
        for (uint32_t i = 0; i < n; ++i) {
            std::optional<QVariant> item = fromNode(plist_array_get_item(node, i), depth + 1);
            if (!item)
                return std::nullopt;
            list.append(*item);
        }
        return list;
    }
    case PLIST_DICT: {
        QVariantMap map;
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        char *key = nullptr;
        plist_t val = nullptr;
        bool ok = true;
        for (;;) {
            plist_dict_next_item(node, it, &key, &val);
            if (!key)
                break;
            std::optional<QVariant> item = ok ? fromNode(val, depth + 1) : std::nullopt;
            if (item)
                map.insert(QString::fromUtf8(key), *item);
            else
                ok = false;
            free(key);
            key = nullptr;
        }
        free(it);
        if (!ok)
            return std::nullopt;
        return map;
    }
    default: return QVariant();
    }
}

plist_t toNode(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Bool: return plist_new_bool(v.toBool());
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Long: return plist_new_uint(uint64_t(v.toLongLong()));
    case QMetaType::Double:
    case QMetaType::Float: return plist_new_real(v.toDouble());
    case QMetaType::QByteArray: {
        const QByteArray b = v.toByteArray();
        return plist_new_data(b.constData(), uint64_t(b.size()));
    }
    case QMetaType::QDateTime: {
        const qint64 ms = v.toDateTime().toMSecsSinceEpoch() - kPlistEpoch * 1000;
        return plist_new_date(int32_t(ms / 1000), int32_t((ms % 1000) * 1000));
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        plist_t a = plist_new_array();
        for (const QVariant &item : v.toList())
            plist_array_append_item(a, toNode(item));
        return a;
    }
    case QMetaType::QVariantMap: {
        plist_t d = plist_new_dict();
        const QVariantMap m = v.toMap();
        for (auto it = m.cbegin(); it != m.cend(); ++it)
            plist_dict_set_item(d, it.key().toUtf8().constData(), toNode(it.value()));
        return d;
    }
    default: return plist_new_string(v.toString().toUtf8().constData());
    }
}

} // namespace

std::optional<QVariant> parse(const QByteArray &bytes)
{
    if (bytes.isEmpty() || bytes.size() > kMaxBytes)
        return std::nullopt;
    if (bytes.startsWith("bplist") ? !binaryDepthWithin(bytes) : !xmlDepthWithin(bytes))
        return std::nullopt;
    plist_t root = nullptr;
    plist_from_memory(bytes.constData(), uint32_t(bytes.size()), &root);
    if (!root)
        return std::nullopt;
    // libplist aborts the program when asked for a dictionary key that holds
    // a NUL byte, which a binary list can carry and its XML form cannot: a
    // binary list is read through that form.
    if (plist_is_binary(bytes.constData(), uint32_t(bytes.size()))) {
        char *xml = nullptr;
        uint32_t len = 0;
        plist_to_xml(root, &xml, &len);
        plist_free(root);
        root = nullptr;
        if (xml)
            plist_from_xml(xml, len, &root);
        plist_to_xml_free(xml);
        if (!root)
            return std::nullopt;
    }
    std::optional<QVariant> v = fromNode(root, 1);
    plist_free(root);
    return v;
}

std::optional<QVariantMap> dictionaryFromBytes(const QByteArray &bytes)
{
    const std::optional<QVariant> v = parse(bytes);
    if (!v || v->typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    return v->toMap();
}

QByteArray toXml(const QVariant &value)
{
    plist_t root = toNode(value);
    char *xml = nullptr;
    uint32_t len = 0;
    plist_to_xml(root, &xml, &len);
    QByteArray out(xml, qsizetype(len));
    plist_to_xml_free(xml);
    plist_free(root);
    return out;
}

std::optional<QVariantMap> readDictionary(const QString &path, ReadStatus *status)
{
    const auto done = [status](ReadStatus s) {
        if (status)
            *status = s;
    };
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        done(f.exists() ? ReadStatus::Corrupt : ReadStatus::Missing);
        return std::nullopt;
    }
    // One byte over the limit is enough to know the file is too big.
    std::optional<QVariantMap> dict = dictionaryFromBytes(f.read(kMaxBytes + 1));
    done(dict ? ReadStatus::Ok : ReadStatus::Corrupt);
    return dict;
}

bool writeDictionary(const QString &path, const QVariantMap &dict)
{
    // The old file is replaced only once every byte of the new one is on the
    // disk; a full disk or a failed write leaves it as it was.
    const QByteArray xml = toXml(dict);
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) {
        Log::write(QStringLiteral("cannot write %1: %2").arg(path, f.errorString()));
        return false;
    }
    if (xml.isEmpty() || f.write(xml) != xml.size() || !f.flush()) {
        Log::write(QStringLiteral("cannot write %1: %2").arg(path, f.errorString()));
        f.cancelWriting();
        return false;
    }
    // QSaveFile flushes to the disk on commit but ignores a failure there; a
    // delayed write that fails must stop the replacement too.
    if (::fsync(f.handle()) != 0) {
        Log::write(QStringLiteral("cannot write %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
        f.cancelWriting();
        return false;
    }
    if (!f.commit()) {
        Log::write(QStringLiteral("cannot write %1: %2").arg(path, f.errorString()));
        return false;
    }
    return true;
}

} // namespace Plist
