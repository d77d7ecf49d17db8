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
