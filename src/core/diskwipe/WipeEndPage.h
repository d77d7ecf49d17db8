#pragma once

#include "core/diskwipe/WipeDiskWorkflow.h"

#include <QByteArray>
#include <QString>

// How a wipe's end page (and the desktop notice of an end the user did not
// see) tells the run: done, done with a caveat the user must know (what the
// fill could not reach, what a reformat leaves readable), failed, or
// cancelled. Only a run with nothing left to say is "done".
namespace diskwipe {

enum class EndState {
    Done,      // green: everything it set out to overwrite was overwritten
    Warning,   // amber: it ran to its end, and the message says what it did not reach
    Failed,    // red
    Cancelled, // grey
};

struct EndPage {
    EndState state = EndState::Failed;
    QString title;
    QString message;
    QString note; // a further line under the message (the Clear level of an overwrite); may be empty
};

EndPage endPageOf(const WipeDiskReport &report);

// Said in the confirmation, before a run: the space on the volume at
// mountPoint that the file system keeps for the superuser and that a run as
// this user cannot overwrite. Empty when there is none or the program runs as
// the superuser.
QString reservedNotice(const QByteArray &mountPoint);

} // namespace diskwipe
