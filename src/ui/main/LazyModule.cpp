/*
 * Stands in for a module until moduleShown() first calls screen(), which runs the factory and puts
 * the result into the holder widget. From then on the calls here go to that screen. Before that
 * they answer as an idle module would, without making it.
 */
#include "ui/main/LazyModule.h"

#include <utility>

LazyModule::LazyModule(QList<Entry> entries, std::function<Made(QWidget *)> make, std::function<void()> unmadeClosing)
    : m_entries(std::move(entries))
    , m_make(std::move(make))
    , m_unmadeClosing(std::move(unmadeClosing))
    , m_holder(new QWidget)
{
}

LazyModule::~LazyModule()
{
    // The window deletes the holder with its area; one never registered goes here.
    if (m_holder && !m_holder->parent())
        delete m_holder;
}

Module *LazyModule::screen()
{
    if (m_screen || !m_make)
        return m_screen;
    Made made = m_make(m_holder);
    // Cleared so the factory runs once, even if it gave no screen.
    m_make = nullptr;
    // Read before the move below, which leaves made.owned null.
    m_screen = made.module ? made.module : made.owned.get();
    m_owned = std::move(made.owned);
    if (!m_screen)
        return nullptr;
    if (QWidget *view = m_screen->moduleView()) {
        view->setParent(m_holder);
        view->setGeometry(m_holder->rect());
        view->show();
    }
    // A host attached before the screen existed is passed on now, ahead of the screen's first
    // moduleShown().
    if (m_host)
        m_screen->attachToHost(m_host);
    return m_screen;
}

void LazyModule::attachToHost(ModuleHost *host)
{
    m_host = host;
    if (m_screen)
        m_screen->attachToHost(host);
}

void LazyModule::moduleShown(int entry, bool alreadyInView)
{
    if (Module *s = screen())
        s->moduleShown(entry, alreadyInView);
}

bool LazyModule::mayLeave() const
{
    return !m_screen || m_screen->mayLeave();
}

bool LazyModule::hasRunningTask() const
{
    return m_screen && m_screen->hasRunningTask();
}

void LazyModule::stopRunningTask(std::function<void()> whenStopped)
{
    // Without a screen nothing runs, so the callback is called at once.
    if (m_screen)
        m_screen->stopRunningTask(std::move(whenStopped));
    else
        whenStopped();
}

void LazyModule::windowClosing()
{
    if (m_screen)
        m_screen->windowClosing();
    else if (m_unmadeClosing)
        m_unmadeClosing();
}
