-- The erasure history. Both tables are delivered empty; the program never
-- creates, alters or migrates the tables. Every value is stored as text and
-- read by column position, so the column order is part of the format.
CREATE TABLE TimeBase (
    Time TEXT,
    Type TEXT
);
CREATE TABLE BaseTable (
    Itmes TEXT,
    ErasureAlgorithm TEXT,
    Result TEXT,
    Time TEXT
);
-- Runs are read by their time key; the program adds this index to an older
-- file that lacks it.
CREATE INDEX BaseTableTime ON BaseTable(Time);
-- The erasure report of each run (standard and passes, verification, times,
-- host, user, item sizes and outcomes, the wiped device), as JSON, keyed by
-- the run's time key. The program adds it to an older file that lacks it.
CREATE TABLE RunReport (
    Time TEXT,
    Report TEXT
);
