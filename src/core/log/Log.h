#pragma once

#include <QString>

#include <functional>

// Diagnostic lines for the system log (the journal on Linux). Nothing logged is
// ever shown to the user.
namespace Log {

void write(const QString &line);
// Tests watch what the program logs; pass an empty function to stop.
void setSink(std::function<void(const QString &)> sink);

} // namespace Log
