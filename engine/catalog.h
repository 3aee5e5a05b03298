// The SQL that reads and writes the engine's catalog rows. The statements that change the schema
// run these steps in the same transaction as their CREATE or DROP, so both commit together.
#ifndef QUELMINT_ENGINE_CATALOG_H
#define QUELMINT_ENGINE_CATALOG_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/engine.h"

namespace engine {

// One statement of the neutral SQL with its parameters.
using Step = std::pair<std::string, std::vector<Value>>;

// Appends the catalog rows of a new table, in column order.
void CatalogAddTable(const std::string& table, const std::vector<ColumnInfo>& columns,
                     std::vector<Step>* steps);
// Appends the removal of every catalog row of a table.
void CatalogDropTable(const std::string& table, std::vector<Step>* steps);
void CatalogAddIndex(const std::string& table, const IndexInfo& index, std::vector<Step>* steps);
void CatalogDropIndex(const std::string& table, const std::string& index, std::vector<Step>* steps);
// Defines or removes the sequence of a table.
Step CatalogSetSequence(const std::string& table, std::int64_t step, std::int64_t value);
Step CatalogClearSequence(const std::string& table);
// One row whose first column is the sequence's step, NULL when the table has none.
Step CatalogSequenceStep(const std::string& table);
// Takes the next value of a table's sequence in one statement (safe under concurrent clients): one
// row with the value taken, none when the table has no sequence.
Step CatalogTakeSequence(const std::string& table);
// Raises the schema version that other sessions compare against their cached catalog.
Step CatalogBumpVersion();

} // namespace engine

#endif
