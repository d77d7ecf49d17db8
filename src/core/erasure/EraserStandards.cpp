#include "core/erasure/EraserStandards.h"

#include "core/settings/PublicUtilities.h"
#include "core/settings/UserDefaults.h"

#include <climits>

namespace EraserStandards {
namespace {

struct Standard {
    const char *name;
    int passes;
};

const Standard kTable[kCount] = {
    {"HMG Infosec Standard 5 (擦除1次)", 1},
    {"NIST 800-88 (擦除1次)", 1},
    {"Pelnor Secure Erase (擦除1次)", 1},
    {"Peter Gutmann's algorithm 2 (擦除2次)", 2},
    {"DoD 5220.22-M (擦除3次)", 3},
    {"U.S. Army AR380-19 (擦除3次)", 3},
    {"DoD 5220.22-M ECE (擦除7次)", 7},
    {"Peter Gutmann's algorithm 35 (擦除35次)", 35},
};

const QString kTimes = QStringLiteral("EraserTimes");
const QString kTag = QStringLiteral("EraserTimesTag");

} // namespace

QString name(int index)
{
    if (index < 0 || index >= kCount)
        return QString();
    return QString::fromUtf8(kTable[index].name);
}

int passCountForIndex(int index)
{
    if (index < 0 || index >= kCount)
        return 1;
    return kTable[index].passes;
}

QString nameForIndexString(const QString &indexText)
{
    for (int i = 0; i < kCount; ++i) {
        if (indexText == QString::number(i))
            return name(i);
    }
    return name(0);
}

void store(int index)
{
    UserDefaults::setInteger(kTimes, passCountForIndex(index));
    UserDefaults::setInteger(kTag, index);
    UserDefaults::synchronize();
}

void storePassCount(qint64 passes)
{
    UserDefaults::setInteger(kTimes, passes);
    UserDefaults::synchronize();
}

int currentPassCount()
{
    const qint64 v = UserDefaults::integer(kTimes);
    if (v <= 0)
        return 1;
    return v > INT_MAX ? INT_MAX : int(v);
}

void writeFirstRunDefaults()
{
    if (UserDefaults::integer(kTimes) == 0) {
        UserDefaults::setInteger(kTimes, 1);
        UserDefaults::setInteger(kTag, 0);
        UserDefaults::synchronize();
    }
}

} // namespace EraserStandards

// Declared with the other settings helpers; defined here because the table of
// standards belongs to the erasure engine.
QString PublicUtilities::getEraserTimes()
{
    const qint64 tag = UserDefaults::integer(QStringLiteral("EraserTimesTag"));
    if (tag >= 0 && tag < EraserStandards::kCount)
        return EraserStandards::name(int(tag));
    return QStringLiteral("HMG Infosec Standard 5 擦除1次");
}
