#pragma once

#include "core/erasure/FileObj.h"

// Turns the File Eraser's list into the ordered job of the erase runner:
// every folder's contents come before the folder itself, at every depth, so
// the runner finds each folder empty when it reaches it.

// Appends the expansion of folder to arr: its entries in the order the file
// system lists them, each subfolder's own expansion before the subfolder.
// Links are records of their own and never followed; a bundle ("Name.app")
// is one item, which the runner erases as a folder through the engine. A
// folder that cannot be listed adds nothing.
void eumeAllArrWithFileObj(const FileObj &folder, FileObjList &arr);

// The job for the selected entries, in list order: a folder's expansion, then
// the folder. Unselected entries are left out.
FileObjList buildJobList(const FileObjList &entries);
