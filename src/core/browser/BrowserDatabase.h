#pragma once

#include "core/browser/BrowserProblem.h"

#include <QString>
#include <QStringList>

#include <functional>

struct sqlite3;

// The browsers' SQLite databases. Every call opens the file, works and closes
// it again, and never creates a database that is not there. A database is
// reached like every browser file (BrowserFiles): a link at its place or on
// the way to it is reported, never opened, and so is one that is a mount
// point of its own or lies below one. Only our own statements run; a
// table name read from a file is quoted as an identifier.
namespace BrowserDatabase {

struct Count {
    qint64 rows = 0;
    qint64 shown = 0;                              // the rows, or the distinct values counted instead of them
    BrowserProblem problem = BrowserProblem::None; // not None: the rows are not known
    bool ok() const { return problem == BrowserProblem::None; }
};

// Rows of table (optionally only those matching where, one of our own
// conditions), and with distinct (an expression of our own) the distinct
// values it takes among them. 0 when the file or the table is missing; a
// problem when the file is there but cannot be read (locked, not ours to
// read, damaged).
Count count(const QString &path, const QString &table, const QString &where = QString(),
            const QString &distinct = QString());

// One cleaning connection: secure_delete on, inside one write transaction.
// A statement that fails is logged and remembered; the next one still runs.
class Session
{
public:
    explicit Session(sqlite3 *db) : m_db(db) {}
    bool tableExists(const QString &table);
    // Deletes the rows of a table that exists; a missing table is nothing to do.
    bool deleteRows(const QString &table, const QString &where = QString());
    // Empties every table but those kept.
    bool clearTablesExcept(const QStringList &kept);
    bool exec(const QString &sql);
    sqlite3 *handle() const { return m_db; }
    // The first failure of a statement of this session.
    BrowserProblem problem() const { return m_problem; }

private:
    sqlite3 *m_db;
    int m_statement = 0;
    BrowserProblem m_problem = BrowserProblem::None;
};

// Runs work in one transaction on the database at path, then rewrites the
// file without its free pages, and overwrites the journal or write-ahead log
// through the erase engine before it goes, so that neither the deleted rows
// nor the old page images the cleaning itself wrote can be read from the
// disk afterwards. The file keeps the journal mode it had (a browser's
// rollback database stays one; a write-ahead database stays in WAL).
// None when every step succeeded; otherwise the first problem (what did
// succeed is committed). A missing file is None: nothing was there to clean.
// attachFile, when given, is attached first as the schema "other" (read by
// the statements, never cleaned here).
BrowserProblem clean(const QString &path, const std::function<void(Session &)> &work,
                     const QString &attachFile = QString());

} // namespace BrowserDatabase
