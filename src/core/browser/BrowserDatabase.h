#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

struct sqlite3;

// The browsers' SQLite databases. Every call opens the file, works and closes
// it again, and never creates a database that is not there. Only our own
// statements run; a table name read from a file is quoted as an identifier.
namespace BrowserDatabase {

// Rows of table (optionally only those matching where, one of our own
// conditions). 0 when the file or the table is missing; nothing when the file
// is there but cannot be read (locked, damaged, not a database).
std::optional<qint64> count(const QString &path, const QString &table, const QString &where = QString());

// One cleaning connection: secure_delete on, inside one write transaction.
class Session
{
public:
    explicit Session(sqlite3 *db) : m_db(db) {}
    bool tableExists(const QString &table) const;
    // Deletes the rows of a table that exists; a missing table is nothing to do.
    bool deleteRows(const QString &table, const QString &where = QString());
    // Empties every table but those kept.
    bool clearTablesExcept(const QStringList &kept);
    bool exec(const QString &sql);
    sqlite3 *handle() const { return m_db; }

private:
    sqlite3 *m_db;
    int m_statement = 0;
};

// Runs work in one transaction on the database at path, then rewrites the
// file and empties its write-ahead log, so that deleted rows cannot be read
// from the file or the log afterwards. False when the file could not be
// opened or a statement failed (each failure is logged; the next statement
// still runs, and what did succeed is committed). A missing file is true:
// nothing was there to clean.
// attachFile, when given, is attached first as the schema "other" (read by
// the statements, never cleaned here).
bool clean(const QString &path, const std::function<void(Session &)> &work, const QString &attachFile = QString());

} // namespace BrowserDatabase
