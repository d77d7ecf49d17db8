#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// One entry of the File Eraser's list. A plain
// value: the screen derives the icon from the path, the workflow writes failStr.
// name and shownPath are texts to show; path is what the system calls use.
struct FileObj {
    QString name;      // last component of the path, for display (undecodable bytes escaped)
    QString shownPath; // the full path for display (undecodable bytes escaped)
    QByteArray path;   // the full path in the system's bytes, exactly as given
    QString type;      // what it is, as a file manager says it: "文件夹", "PDF 文档", "符号链接", "TXT 文件"
    qint64 size = 0;   // the item's own size (a link's, not its target's); 0 for a folder the user added
    qint64 allocated = 0; // the space its blocks take on disk (a sparse file takes less than its size); 0 for a folder
    bool isDir = false;
    // A folder's contents once measured (SelectionSizeJob): size and
    // allocated then hold what its files take, at least that much when some
    // of it could not be read.
    bool contentsMeasured = false;
    bool contentsIncomplete = false;
    bool isSelect = true;
    QString failStr; // "擦除成功"/"擦除失败" after a run

    // Whether a path is handled as a folder: it is a real directory (a link to
    // one is not; links are never followed) and not an ".app" bundle.
    static bool treatAsFolder(const QString &path);
    // Whether a path names an application bundle ("Name.app"), which the list
    // holds as one item; the engine erases it as the folder it is.
    // A name that merely ends in "app", such as "whatsapp" or "x.webapp", is
    // an ordinary folder.
    static bool isBundle(const QString &path);
    // The record for path as the list adds it; size is 0 for a folder.
    static FileObj fromRawPath(const QByteArray &path, bool isDir);
    // The same rules for a path in the system's bytes.
    static bool treatAsFolder(const QByteArray &path);
};

using FileObjList = QList<FileObj>;
