#pragma once

#include "core/browser/BrowerObj.h"
#include "platform/BrowserPlaces.h"

// How each browser kind keeps each category, and so how it is measured and
// cleaned. The rules of a category are chosen by the key its browser node was
// made for.
namespace BrowserRules {

BrowserMeasure measure(const BrowerObj &category, const platform::BrowserPlaces &places);
// Cleans one category; None when every step succeeded, else the first
// problem met (a lock, a permission, a link left alone, a failed
// statement). Measuring again tells what is left either way.
BrowserProblem clean(const BrowerObj &category, const platform::BrowserPlaces &places);

} // namespace BrowserRules
