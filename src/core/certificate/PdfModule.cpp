/*
 * Loads the PDF module when one of its functions is first asked for and hands out its two entry
 * points as typed pointers. typesetter() and guiApplication() both go through entry(), which looks
 * the name up in the one handle that loaded() keeps. A failed load is kept as well, with its
 * reason, and not tried again.
 */
#include "core/certificate/PdfModule.h"

#include <QByteArray>
#include <QFile>

#include <dlfcn.h>
#include <mutex>
#include <unistd.h>

namespace PdfModule {
namespace {

struct Loaded {
    void *handle = nullptr;
    QString error;
};

// The folder of the running program, read from the kernel: argv[0] and the
// working folder may say anything.
QByteArray programDir()
{
    QByteArray exe(4096, '\0');
    const ssize_t n = ::readlink("/proc/self/exe", exe.data(), size_t(exe.size() - 1));
    if (n <= 0)
        return {};
    // readlink writes no closing zero, so its count sets the length.
    exe.truncate(n);
    const qsizetype slash = exe.lastIndexOf('/');
    return slash <= 0 ? QByteArray("/") : exe.left(slash);
}

const Loaded &loaded()
{
    static Loaded module;
    static std::once_flag once;
    std::call_once(once, [] {
        const QByteArray file = QFile::encodeName(path());
        // Local: its symbols are reached through dlsym only.
        module.handle = ::dlopen(file.constData(), RTLD_NOW | RTLD_LOCAL);
        if (!module.handle) {
            const char *why = ::dlerror();
            module.error =
                QStringLiteral("PDF 组件无法载入：%1").arg(QString::fromLocal8Bit(why ? why : file.constData()));
        }
    });
    return module;
}

template<typename Entry>
Entry entry(const char *name, QString *error)
{
    // A missing symbol and a failed load give different messages. Nothing checks the cast: Entry
    // must match the module's function.
    const Loaded &m = loaded();
    void *symbol = m.handle ? ::dlsym(m.handle, name) : nullptr;
    if (!symbol && error)
        *error = m.handle ? QStringLiteral("PDF 组件缺少 %1").arg(QLatin1String(name)) : m.error;
    return reinterpret_cast<Entry>(symbol);
}

} // namespace

QString path()
{
    return QFile::decodeName(programDir()) + QStringLiteral("/../" DRAVONI_PDF_MODULE);
}

DravoniTypesetPdf typesetter(QString *error)
{
    return entry<DravoniTypesetPdf>("dravoni_typeset_pdf", error);
}

DravoniGuiApplication guiApplication(QString *error)
{
    return entry<DravoniGuiApplication>("dravoni_gui_application", error);
}

} // namespace PdfModule
