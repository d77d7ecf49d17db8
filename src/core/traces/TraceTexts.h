#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace traces {
struct EntryTraces;
struct TrashCopy;
} // namespace traces

// Every text the desktop's traces are shown or recorded with.
namespace TraceTexts {

// What was erased besides the entry: "另擦除缩略图 3 个、最近使用记录 2 条、
// 废纸篓中的旧副本 1 个；已请求 tracker3 从搜索索引中删除"; empty when nothing.
QString erasedSummary(const traces::EntryTraces &t);
// The note that goes with an index request: its database keeps the name a while.
QString indexNote();
// "废纸篓中的旧副本"
QString trashCopiesTitle();
// "废纸篓中还留有 2 个旧副本（未选择擦除）：…/Trash、/media/u/disk/.Trash-1000"
QString trashLeftText(const QList<traces::TrashCopy> &left);
// One trash copy as the confirmation lists it: where it came from and when it was trashed.
QString trashCopyLine(const traces::TrashCopy &copy);
// A trace that could not be erased: "痕迹未能擦除：PATH（REASON）".
QString failureText(const QByteArray &path, const QString &reason);

QString linkedFolderReason();   // a thumbnail folder that is a link or not the user's
QString linkedTrashReason();    // a trash folder that is a link or not the user's
QString unreadableListReason(); // a recent list that is not well-formed
QString notMovedReason();       // a name that could not be moved to be erased with the others
QString notErasedReason();      // a name the engine left, with the reason in the system log
QString indexRefusedReason(const QString &index, const QByteArray &toolError);

} // namespace TraceTexts
