/*
 * Sets the default locale to Simplified Chinese and installs Qt's own translation for it, once per
 * process. The argument is only checked for being empty and does not choose the language.
 */
#include "app/ZZLanguage.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

QString ZZLanguage::translationsDir()
{
    const QString debian = QStringLiteral("/usr/share/qt6/translations");
    if (QDir(debian).exists())
        return debian;
    return QLibraryInfo::path(QLibraryInfo::TranslationsPath);
}

bool ZZLanguage::ZZSetLanguage(const QString &language)
{
    if (language.isEmpty())
        return false;
    static QTranslator *installed = nullptr;
    // Set only after a successful load, so a failed call can be repeated.
    if (installed)
        return true;
    // The Chinese locale also gives dates and numbers in standard widgets their Chinese form.
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::SimplifiedChineseScript, QLocale::China));
    // Installing does not transfer ownership; the application object, as parent, deletes the
    // translator.
    auto *translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(QStringLiteral("qtbase_zh_CN"), translationsDir())) {
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    installed = translator;
    return true;
}
