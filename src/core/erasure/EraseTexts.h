#pragma once

#include "core/erasure/EraseEngine.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// Every text the File Eraser's outcomes are shown or recorded with. The
// outcomes travel as enums; this is the one place that turns them into words.
namespace EraseTexts {

using erasure::EntryOutcome;

// The stored result of an entry: "擦除成功" only for Erased, "擦除失败" otherwise.
QString resultText(EntryOutcome outcome);
QString erasedText(); // "擦除成功"
QString failedText(); // "擦除失败"
// The note of a cancelled run: "用户取消了操作。"
QString cancelNote();
// The end page's title of a cancelled run, shown in grey: "已取消"
QString cancelledTitle();
// What an overwrite is in the terms of NIST SP 800-88, said on every end page
// of a run that overwrote: "Clear". Only a device's own purge, read back as
// its method promises, is "Purge"; that is said by the purge's own page.
QString clearLevelNote();
// The note of a run where a file read back otherwise than written ("校验失败").
QString verifyFailedNote();
// "第 K 项，共 N 项": the item being worked on of the job's items, from the
// count of items of the job and of those finished.
QString countText(int itemCount, int itemsDone);
// Why an entry was not erased, in Chinese: the run report's "原因" column (the
// exported history page) and the command line say it alike.
QString outcomeReason(EntryOutcome outcome);
// The same, told more exactly where the errno behind it says more (why a
// folder was left, what took the name of a file that was overwritten).
QString outcomeReason(EntryOutcome outcome, int error);
// Where content kept for other hard links is still reached: "内容仍可通过
// /a/b、/c/d 访问", paths escaped for display. Empty when nothing is known.
QString otherNamesText(const erasure::OtherNames &names);
// Everything an entry's result has to say, joined with "；": why it was not
// erased, where its kept content is still reached (also of the first files
// inside a folder), and on a success what it took (files whose writer could
// not be ruled out, flags cleared). Empty for a plain success.
QString entryReason(const erasure::EntryResult &result);
// One thing under a folder that was not erased: why, and where content kept
// for its other hard links is still reached.
QString problemReason(const erasure::EraseProblem &problem);
// The failure page's line: "有文件未能擦除，它们仍在原处。详情请查看擦除历史。"
QString notAllErasedDetail();
// The same line after a cancel: what was erased is gone, the entries named
// (paths to show) were stopped partly overwritten and are damaged, the rest
// is untouched.
QString cancelledDetail(const QStringList &damaged);
// The end page's note for what a run did other than erase or leave a file:
// content kept for other hard links (where it is still reached), a folder
// emptied but left, an old version overwritten under a new one. Empty when
// none of these happened.
QString endNote(const QList<erasure::EntryResult> &results);
// The end page's note when some files were left because no check could rule
// out another program writing them, and the question before erasing them
// anyway (its detail says what may happen then).
QString writerUnknownNote(int entries);
QString eraseAnywayQuestion();
QString eraseAnywayDetail();
// The end page's note when the run could not be recorded in the history.
QString notRecordedNote(const QString &reason);

// What the confirmation says will be destroyed: "将擦除 3 项（其中 1 个文件夹，
// 内含 120 个文件），共 1.20 GB。"
QString selectionText(int items, int folders, qint64 filesInside, qint64 bytes, bool incomplete);
// What the confirmation says of files whose content other hard links
// outside the choice still reach (not in the size above); empty for none.
QString keptContentText(qint64 files, qint64 bytes);

// A path in the system's bytes made safe to show: valid UTF-8 stays as it is,
// control characters and bytes that do not decode are written as \n, \t or
// \xNN, and a backslash as \\, so what is shown names exactly one path.
QString displayPath(const QByteArray &path);

} // namespace EraseTexts
