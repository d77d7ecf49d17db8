#pragma once

#include <QString>

// One random name of 15 lower-case letters, as the engine's renames use.
QString randomShredName();
