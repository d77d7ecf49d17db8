#pragma once

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>

// Qt's value classes need no application object, but the code under test logs
// and reads settings through one; a single instance lives for the whole run.
inline void ensureApplication()
{
    static int argc = 1;
    static char name[] = "dravoni-fuzz";
    static char *argv[] = {name, nullptr};
    static QCoreApplication *app = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    (void)app;
}

// A broken promise of the code under test is a finding like a crash.
#define FUZZ_ASSERT(cond)                                                                                              \
    do {                                                                                                               \
        if (!(cond)) {                                                                                                 \
            std::fprintf(stderr, "assertion failed: %s (%s:%d)\n", #cond, __FILE__, __LINE__);                         \
            std::abort();                                                                                              \
        }                                                                                                              \
    } while (0)
