/*
 * Resolves a link name through the settings file, read afresh on each lookup, and passes a
 * non-empty address on to the platform's opener, whose result is returned.
 */
#include "core/settings/LinkLookup.h"

#include "core/settings/SettingsFile.h"
#include "platform/Workspace.h"

QString LinkLookup::GetUrl(const QString &name)
{
    return SettingsFile::link(name);
}

bool LinkLookup::open(const QString &name)
{
    const QString address = GetUrl(name);
    if (address.isEmpty())
        return false;
    return openAddress(address);
}

bool LinkLookup::openAddress(const QString &address)
{
    return platform::Workspace::openUrl(address);
}
