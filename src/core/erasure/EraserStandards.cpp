#include "core/erasure/EraserStandards.h"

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
    UserDefaults::setEraserTimes(passCountForIndex(index));
    UserDefaults::setEraserTimesTag(index);
    UserDefaults::synchronize();
}

void storePassCount(qint64 passes)
{
    UserDefaults::setEraserTimes(passes);
}

int currentPassCount()
{
    const qint64 v = UserDefaults::eraserTimes();
    if (v <= 0)
        return 1;
    return v > INT_MAX ? INT_MAX : int(v);
}

void writeFirstRunDefaults()
{
    if (UserDefaults::eraserTimes() == 0) {
        UserDefaults::setEraserTimes(1);
        UserDefaults::setEraserTimesTag(0);
        UserDefaults::synchronize();
    }
}

} // namespace EraserStandards
