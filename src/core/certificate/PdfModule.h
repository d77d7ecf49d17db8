#pragma once

#include "core/certificate/PdfPages.h"

#include <QString>

// Finds the PDF typesetter (core/pdfpages) beside the program: the module is
// installed at a fixed place relative to the executable (the build tree keeps
// the same layout), never looked up on a search path that others may write to.
// Loaded once, on first use, and kept.
namespace PdfModule {

// Where the module is looked for.
QString path();
// The typesetter, or null with why in error when the module cannot be loaded.
DravoniTypesetPdf typesetter(QString *error = nullptr);
// What makes a QGuiApplication, or null with why in error.
DravoniGuiApplication guiApplication(QString *error = nullptr);

} // namespace PdfModule
