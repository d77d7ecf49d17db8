#pragma once

#include <QMetaType>
#include <QString>

// Where a long task stands, as a screen or the command line shows it.
enum class JobPhase {
    Preparing, // measuring and recording before anything is changed
    Working,   // the real work: every unit done moves the fraction
    Finishing, // flushing and recording after the work
};

struct JobProgress {
    JobPhase phase = JobPhase::Preparing;
    double fraction = 0.0; // 0..1 of the whole task
    QString text;          // what is being worked on, ready to show
};

Q_DECLARE_METATYPE(JobProgress)
