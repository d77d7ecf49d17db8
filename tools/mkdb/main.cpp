// Turns an SQL schema into a fresh SQLite database file: dravoni-mkdb SCHEMA.sql OUT.db
#include <sqlite3.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: dravoni-mkdb SCHEMA.sql OUT.db\n");
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    std::stringstream sql;
    sql << in.rdbuf();
    // Drops an earlier output so the schema runs against an empty database; if none exists, the
    // call just fails and work continues.
    std::remove(argv[2]);
    sqlite3 *db = nullptr;
    if (sqlite3_open(argv[2], &db) != SQLITE_OK) {
        std::fprintf(stderr, "cannot create %s\n", argv[2]);
        // SQLite usually returns a handle even when opening fails, so it still needs closing;
        // closing null does nothing.
        sqlite3_close(db);
        return 1;
    }
    char *err = nullptr;
    // Runs the statements in order and stops at the first error, whose message SQLite allocates
    // and sqlite3_free must release.
    const int rc = sqlite3_exec(db, sql.str().c_str(), nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
        std::fprintf(stderr, "schema failed: %s\n", err ? err : "?");
        sqlite3_free(err);
    }
    sqlite3_close(db);
    return rc == SQLITE_OK ? 0 : 1;
}
