#ifndef ORVANE_STORE_SRC_SCHEMA_H_
#define ORVANE_STORE_SRC_SCHEMA_H_

#include <cstdint>

#include "Database.h"
#include "store/StoreReader.h"

namespace Orvane {
namespace store_detail {

// The version of the schema that this code reads and writes.
const int kSchemaVersion = 3;

// The numbers by which the tables keep outcomes and states: part of the schema, independent of
// the words that reports show. Pending sorts before ambiguous.
std::int64_t storedOutcome(Outcome outcome);
Outcome outcomeStored(std::int64_t code);  // throws StoreError for a number it never stores
std::int64_t storedState(State state);
State stateStored(std::int64_t code);

// Makes sure that `database` holds the store's schema of kSchemaVersion: creates it in a
// database that has none when `access` is kCreate, and migrates one of an older version in the
// same transaction unless `access` is kRead, which reads one of version 2 as it is. Throws
// StoreError for no schema (unless created), one of a newer version, or one of version 1 while
// `access` is kRead.
void ensureSchema(Database& database, Access access);

}  // namespace store_detail
}  // namespace Orvane

#endif  // ORVANE_STORE_SRC_SCHEMA_H_
