#pragma once

#include <QByteArray>
#include <QString>

class QCoreApplication;

// The pages of a certificate's PDF as the typesetter takes them. Setting type
// needs QtGui (Qt's PDF writer, its text layout and fonts), which loads some
// forty libraries: a command-line erase would pay for them at every start
// without ever drawing a page. So the typesetter is a module of its own
// (core/pdfpages, loaded through PdfModule) that only a run making a PDF loads.
struct PdfPages {
    QString html; // the pages, in the rich text QTextDocument lays out
    QString title;
    QString creator;
    QByteArray xmp; // the file's XMP metadata, written as it is
    QString attachmentName;
    QByteArray attachment; // a file carried inside the PDF
    QString attachmentType;
    bool letter = false; // US Letter, else A4
    QString fontFamily;
    double fontPointSize = 8.5;
};

// The module's entry points, with C names for dlsym. Both sides are built
// from this tree against the same Qt, so Qt's types may cross.
extern "C" {
// The PDF of pages into pdf; false when it cannot be made.
using DravoniTypesetPdf = bool (*)(const PdfPages *pages, QByteArray *pdf);
// A QGuiApplication over argc and argv (which must outlive it).
using DravoniGuiApplication = QCoreApplication *(*)(int *argc, char **argv);
}
