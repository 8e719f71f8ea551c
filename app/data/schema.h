#pragma once
// The project database's schema and its column migrations.
#include <QList>
#include <QString>

namespace schema {

// Creates each table and the index only when missing.
extern const char* const createScript;

struct AddedColumn {
    const char* table;
    const char* name;
    const char* declaration;
};

// Columns added after the first schema, in the order they are added.
const QList<AddedColumn>& addedColumns();

// The tables and the index the script makes.
const QList<QString>& madeObjects();

// A mark of this schema (the script and the added columns), kept as the database's
// user_version once a database has them all: a database that holds it and has every
// object and added column is not made and migrated again at each opening.
int stamp();

} // namespace schema
