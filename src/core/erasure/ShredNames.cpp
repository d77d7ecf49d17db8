/*
 * Builds a name by drawing secure random bytes in blocks until 15 have become letters.
 */
#include "core/erasure/ShredNames.h"

#include "platform/SecureRandom.h"

QString randomShredName()
{
    QString name;
    name.reserve(15);
    while (name.size() < 15) {
        unsigned char bytes[32];
        // A failed draw adds no letters and is retried, so no short name is returned.
        if (!platform::secureRandom(bytes, sizeof bytes))
            continue;
        for (unsigned char b : bytes) {
            // 234 = 9 × 26: dropping larger bytes keeps every letter equally likely.
            if (b < 234 && name.size() < 15)
                name.append(QChar(u'a' + b % 26));
        }
    }
    return name;
}
