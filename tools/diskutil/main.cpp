// dravoni-diskutil: the disk utility of Dravoni on Linux. It answers the verbs
// the program asks of a Mac's diskutil, with the same property-list keys, and
// does its work through UDisks2, so that a desktop user needs no root.
#include "DiskUtility.h"

#include <QCoreApplication>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("dravoni-diskutil"));
    DiskUtility utility;
    return utility.run(app.arguments().mid(1));
}
