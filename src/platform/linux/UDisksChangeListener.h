#pragma once

#include <QDBusConnection>
#include <QEventLoop>
#include <QObject>
#include <QString>

namespace platform {

// Wakes a waiting loop on every change UDisks2 announces: a property of a
// device changed, a device came or went.
class UDisksChangeListener : public QObject
{
    Q_OBJECT
public:
    UDisksChangeListener() { follow(true); }
    ~UDisksChangeListener() override { follow(false); }

    bool takeChange()
    {
        const bool was = m_changed;
        m_changed = false;
        return was;
    }
    QEventLoop *loop = nullptr;

public Q_SLOTS:
    void changed()
    {
        m_changed = true;
        if (loop)
            loop->quit();
    }

private:
    void follow(bool on)
    {
        const QString service = QStringLiteral("org.freedesktop.UDisks2");
        const QString manager = QStringLiteral("org.freedesktop.DBus.ObjectManager");
        // Property changes come from every device's path, the others from the root.
        const struct {
            QString path, interface, name;
        } signals_[] = {
            {QString(), QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged")},
            {QStringLiteral("/org/freedesktop/UDisks2"), manager, QStringLiteral("InterfacesAdded")},
            {QStringLiteral("/org/freedesktop/UDisks2"), manager, QStringLiteral("InterfacesRemoved")},
        };
        QDBusConnection bus = QDBusConnection::systemBus();
        for (const auto &s : signals_) {
            if (on)
                bus.connect(service, s.path, s.interface, s.name, this, SLOT(changed()));
            else
                bus.disconnect(service, s.path, s.interface, s.name, this, SLOT(changed()));
        }
    }

    bool m_changed = false;
};

} // namespace platform
